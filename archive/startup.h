// archive/startup.h: the modules' start-up steps, in their fixed order: SETUP and arcv run them
// once before their work, and tests of any module that need a freshly started program run them.
#pragma once

namespace archive {

// 1. allocation yields a null block instead of ending the program;
// 2. the messages module empties its table (ClearMessages);
// 3. the decoder becomes idle (ResetDecoder);
// 4. the archive module registers the texts of 900..909 (after 2, which would wipe them).
void RunStartupSteps();

}  // namespace archive

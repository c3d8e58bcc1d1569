// bootstrap/startup.h: the modules' start-up steps, in their fixed order, run once before the
// run (and by tests of any module that need a freshly started program).
#pragma once

namespace bootstrap {

// 1. allocation yields a null block instead of ending the program;
// 2. the messages module empties its table (ClearMessages);
// 3. the decoder becomes idle (ResetDecoder);
// 4. the archive module registers the texts of 900..909 (after 2, which would wipe them).
void RunStartupSteps();

}  // namespace bootstrap

// platform/backend_state.h: how the files of a backend reach its state. Each backend keeps all of
// it in one record, BackendState (platform/posix/state.h, platform/win32/state.h), whose one
// instance Backend() answers (the backend's machine.cpp, where ResetMachine also returns it to
// that of a fresh process).
#pragma once

namespace platform {

struct BackendState;
[[nodiscard]] BackendState& Backend();

}  // namespace platform

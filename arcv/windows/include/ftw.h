// arcv/windows/include/ftw.h: nftw for arcv's Windows build, declared in arcv/windows/posix_calls.h.
#pragma once
#include "arcv/windows/posix_calls.h"

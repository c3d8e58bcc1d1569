// libsetup16/codes: the library's version and the texts of its codes.
#include "setup16/setup16.h"

// Gives callers the library's version, as text and as one number, and a text for each result code.
// Both version forms are built from the three SETUP16_VERSION macros compiled in here, so they
// cannot disagree. No function keeps state or allocates: the strings are literals that the caller
// must not free.
#define SETUP16_STRING2(x) #x
// The extra step lets the argument expand before # quotes it; SETUP16_STRING2 used directly would
// give the macro's name instead of its value.
#define SETUP16_STRING(x) SETUP16_STRING2(x)

extern "C" {

const char* setup16_version(void) {
  return SETUP16_STRING(SETUP16_VERSION_MAJOR) "." SETUP16_STRING(SETUP16_VERSION_MINOR) "." SETUP16_STRING(
      SETUP16_VERSION_PATCH);
}

unsigned setup16_version_number(void) {
  // 0.1.0 gives 0 * 10000 + 1 * 100 + 0 = 100. Numbers compare in version order while minor and
  // patch stay below 100.
  return SETUP16_VERSION_MAJOR * 10000u + SETUP16_VERSION_MINOR * 100u + SETUP16_VERSION_PATCH;
}

const char* setup16_strerror(int code) {
  switch (code) {
    case SETUP16_OK: return "Success";
    case SETUP16_END: return "No further member";
    case SETUP16_E_NOT_AN_ARCHIVE: return "Not an archive";
    case SETUP16_E_VERSION: return "Archive of an unknown version";
    case SETUP16_E_BLOCK_HEADER: return "Damaged block header";
    case SETUP16_E_CORRUPTED: return "Archive damaged";
    case SETUP16_E_STORAGE_METHOD: return "Unknown storage method";
    case SETUP16_E_CHECKSUM: return "Checksum mismatch";
    case SETUP16_E_VOLUME_MISSING: return "Next volume not available";
    case SETUP16_E_INVALID_ARGUMENT: return "Invalid argument";
    case SETUP16_E_NO_MEMORY: return "Out of memory";
    case SETUP16_E_IO: return "Read error";
    case SETUP16_E_NOT_FOUND: return "File not found";
    case SETUP16_E_NO_ARCHIVE: return "No archive in the file";
    case SETUP16_E_EXTERNAL_ARCHIVE: return "The package's archive is a separate file";
    case SETUP16_E_UNSAFE_NAME: return "Member name leads outside the directory";
    case SETUP16_E_EXISTS: return "File exists";
    case SETUP16_E_OUTPUT: return "Write error";
    case SETUP16_E_STOPPED: return "Stopped by the caller";
    case SETUP16_E_BUFFER_TOO_SMALL: return "Buffer too small for the member";
    case SETUP16_E_NOT_A_PACKAGE: return "Not a setup package";
    case SETUP16_E_NO_SIGNATURE: return "The package is not signed";
    case SETUP16_E_TOO_LARGE: return "Too large for the archive format";
    case SETUP16_E_STATE: return "Not possible in the object's state";
    case SETUP16_E_STUB: return "The stub holds no single configuration block";
    // Takes in gaps in the numbering such as 904, and a new enum value until it gets its own case.
    default: return "Unknown error";
  }
}

}  // extern "C"

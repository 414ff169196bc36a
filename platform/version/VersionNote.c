/* The version note that every binary of the system carries: an ELF note of
 * owner "Zelvix", type 1, whose descriptor is the four 16-bit parts of the
 * product version, little-endian. The assembler makes any ".note" section a
 * note section, so readers find it by walking the file's notes. */
#include <stdint.h>

struct ZelvixVersionNote {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[8];
  uint16_t version[4];
};

__attribute__((section(".note.zelvix.version"), aligned(4),
               used)) static const struct ZelvixVersionNote kZelvixVersionNote = {
    7,
    8,
    1,
    "Zelvix",
    {ZELVIX_VERSION_MAJOR, ZELVIX_VERSION_MINOR, ZELVIX_VERSION_PATCH, ZELVIX_VERSION_TWEAK}};

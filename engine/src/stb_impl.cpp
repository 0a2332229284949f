// The one home of the stb implementation: PNG encoding only; decoding is libpng's and
// libjpeg's.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// tinygltf's implementation, compiled here once. It never reads or writes
// images: the build configures that for every user of the header alike.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

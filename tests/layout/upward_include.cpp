// Compiled as part of the core module: the Art-Net module comes later, so its
// headers are out of the core's reach and this include must not resolve.
#include <kavrone/artnet/KVR_ArtNetBus.h>

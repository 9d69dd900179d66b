// Compiled as part of the USB module: the USB and ZelNet modules build on the
// same base and do not see each other, so this include must not resolve.
#include <kavrone/zel/net/KVR_ZelNetBus.h>

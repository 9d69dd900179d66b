#include "kavrone/artnet/KVR_ArtNetBusConfiguration.h"

KVR_ArtNetBusConfiguration::KVR_ArtNetBusConfiguration() : KVR_Object("KVR_ArtNetBusConfiguration") {}

KVR_ArtNetBusConfiguration::~KVR_ArtNetBusConfiguration() = default;

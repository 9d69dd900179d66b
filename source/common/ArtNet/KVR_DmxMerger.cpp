#include "kavrone/KVR_DmxMerger.h"

#include "kavrone/KVR_DmxInEvent.h"

namespace {

// dmxReceived is for the event's transports, which derive from it; a merger
// forwards on the transport's behalf. A derived class may name the protected
// member to form a pointer to it, and that pointer works on any event.
class DmxInEventDelivery : public KVR_DmxInEvent {
 public:
  using Deliver = void (KVR_DmxInEvent::*)(KVR_Device*, unsigned int, unsigned int, const KVR_DmxSecuredBuffer&);
  static Deliver member() { return static_cast<Deliver>(&DmxInEventDelivery::dmxReceived); }
};

}  // namespace

void KVR_DmxMergerDeliver(KVR_DmxInEvent* target, KVR_Device* device, unsigned int port,
                          const KVR_DmxSecuredBuffer& frame) {
  if (target) (target->*DmxInEventDelivery::member())(device, port, 0, frame);
}

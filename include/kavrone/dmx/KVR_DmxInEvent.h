#pragma once

#include <kavrone/dmx/KVR_DmxIn.h>
#include <kavrone/dmx/KVR_DmxSecuredBuffer.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>

class KVR_Device;

// DMX input with callbacks: the transport stores each received frame, which
// receiveDmx hands out, and tells the registered callbacks.
//
// Callbacks run on the delivering thread, one frame after the other, with no
// lock of the frame store held: a callback may call receiveDmx. It must not
// block for long (the transport's thread waits for it), and must not add or
// remove another callback of the same universe (it may remove itself).
class KVR_API KVR_DmxInEvent : public KVR_DmxIn {
 public:
  class DmxInEventCallBack : public KVR_Listener {
   public:
    ~DmxInEventCallBack() override = default;
    // status is 0 for a frame that arrived normally; the USB transports pass
    // the error code their transfer completed with.
    virtual void onDmxIn(KVR_Device* device, unsigned int universeNumber, unsigned int status,
                         const KVR_DmxSecuredBuffer& frame) = 0;
  };

  KVR_DmxInEvent();
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;
  ~KVR_DmxInEvent() override;
  virtual void addDmxInCallBack(DmxInEventCallBack* callback);
  virtual void removeDmxInCallBack(DmxInEventCallBack* callback);

 protected:
  // A merger delivers its merged frame on the transport's behalf.
  template <class Sender>
  friend class KVR_DmxMerger;

  // Stores the frame, then tells the callbacks with the transport's buffer.
  void dmxReceived(KVR_Device* device, unsigned int universeNumber, unsigned int status,
                   const KVR_DmxSecuredBuffer& frame);
  // Stores count bytes as the frame, then tells the callbacks with the stored
  // frame itself: the bytes are copied once.
  void dmxReceived(KVR_Device* device, unsigned int universeNumber, unsigned int status, const unsigned char* bytes,
                   unsigned int count);
  // Stores count bytes as the frame without telling anyone.
  void setDmxInBuffer(const unsigned char* bytes, unsigned int count);
  // Stores a copy of frame without telling anyone.
  void setDmxInBuffer(const KVR_DmxSecuredBuffer& frame);

 private:
  // Under the frame lock taken exclusively: the buffer the next frame goes
  // to, neither the stored one nor the one callbacks are reading.
  KVR_DmxSecuredBuffer& nextFrame();
  // Copies count bytes into the next buffer, which becomes the stored frame.
  void store(const unsigned char* bytes, unsigned int count);

  // The stored frame is m_frames[m_stored]. A store goes to another of the
  // three buffers, so the frame callbacks were handed (m_delivering) stays as
  // it was while another thread stores the next one; each buffer's storage
  // is reused while the frame size stays the same. Indexes under the frame
  // lock.
  KVR_DmxSecuredBuffer m_frames[3] = {KVR_DmxSecuredBuffer(512), KVR_DmxSecuredBuffer(512), KVR_DmxSecuredBuffer(512)};
  int m_stored = 0;
  int m_delivering = -1;
  KVR_ReadWriteLock m_frameLock;
  KVR_ListenerManager<DmxInEventCallBack> m_callbacks;
  // Serialises deliveries, so callbacks see the frames in the order they
  // were stored.
  KVR_Mutex m_deliveryMutex{KVR_Mutex::Mode0};
};

#pragma once

#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Listener.h>
#include <kavrone/runtime/KVR_ListenerManager.h>
#include <kavrone/runtime/KVR_ReadWriteLock.h>
#include <kavrone/runtime/KVR_Thread.h>
#include <kavrone/runtime/values/KVR_HostAddress.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KVR_Kavrone;
class KVR_UdpSocket;
class RequestReply;

// The link between the library instances that the programs of one machine
// have loaded: UDP datagrams on port 24299 to 127.255.255.255. Each instance
// keeps a table of the others and renders them device services: state
// notices, requests to close a device, and the hand-over of a device's
// configuration.
//
// The link listens on the loopback broadcast address only and accepts
// datagrams from loopback sources only. Handlers and listener callbacks run
// on the link's receive thread ("KVR_InterCom"); handlers take the library's
// locks only with KVR_Kavrone::tryLockAll, never blocking.
class KVR_API KVR_InterCom : public KVR_Thread, public KVR_ApiObject {
 public:
  struct KvrInstance {
    KVR_HostAddress address;
    std::string softwareName;
    uint32_t softwareCode = 0;
    uint64_t lastSeen = 0;  // seconds since 1970, machine time
    uint64_t instanceId = 0;
  };

  // Called on the receive thread.
  class InterComListener : public KVR_Listener {
   public:
    ~InterComListener() override = default;
    virtual void onInstanceArrival(const KvrInstance& instance) = 0;
    virtual void onInstanceLeft(const KvrInstance& instance) = 0;
  };

  explicit KVR_InterCom(KVR_Kavrone& library);
  ~KVR_InterCom() override;

  // Opens the socket, starts the receive thread and announces this instance.
  bool open();
  // Tells the others this instance leaves, stops the thread, closes the socket.
  bool close();
  // Asks who is there; always true (error 54 without a socket).
  bool enumerate();

  unsigned long long getInstanceID() const { return m_instanceId; }
  unsigned int getKvrInstanceCount();
  KvrInstance getKvrInstance(unsigned int index);
  // A blank record when the instance is not known.
  KvrInstance getKvrInstanceById(unsigned long long id);

  void addInterComListerner(InterComListener* listener);
  void removeInterComListener(InterComListener* listener);

  // Device services.
  bool notifyDeviceState(const std::string& deviceKey, unsigned short state);
  bool requestCloseDevice(const std::string& deviceKey);
  // Asks the other instances for the configuration of a device and waits for
  // it. With expectedInstance not 0, only that instance's answer is taken.
  bool getDeviceConfiguration(const std::string& deviceKey, unsigned long long& answeringInstance,
                              std::vector<unsigned char>& configuration, unsigned long long timeoutMs,
                              unsigned long long expectedInstance = 0);
  bool getDeviceConfigurationLocked(const std::string& transportKey, unsigned long long& answeringInstance,
                                    std::vector<unsigned char>& configuration, unsigned long long timeoutMs,
                                    unsigned long long expectedInstance = 0);

  // The link's UDP port, 24299. Programs that must not meet the machine's
  // other instances (test suites running side by side) choose another one
  // before the library's setSoftware.
  static void setPort(unsigned short port);
  static unsigned short getPort();

  // The instance table holds at most this many other instances: anything on
  // the machine can send announcements, so the table must not grow with
  // them. When it is full, a new instance takes the place of the one heard
  // from least recently.
  static constexpr unsigned int MaxInstances = 256;
  // An instance not heard from for this long (on KVR_Clock) is dropped from
  // the table; one that left without saying so does not stay for ever.
  static constexpr uint64_t InstanceExpiryMilliSeconds = 10 * 60 * 1000;
  // The receive thread asks who is there this often, so that the instances
  // still running answer and stay in the table.
  static constexpr uint64_t EnumerateIntervalMilliSeconds = InstanceExpiryMilliSeconds / 4;

 protected:
  void* run() override;
  // Accepts or drops one received datagram and runs its handler.
  void onInterComDatagram(const uint8_t* data, size_t size, const KVR_HostAddress& from);

 private:
  bool openSocket();
  bool send(const std::vector<uint8_t>& datagram);
  uint32_t newRequestId();
  bool requestConfiguration(uint16_t type, const std::string& key, unsigned long long& answeringInstance,
                            std::vector<unsigned char>& configuration, unsigned long long timeoutMs,
                            unsigned long long expectedInstance);
  void answerConfiguration(uint32_t requestId, const std::string& key, bool locked);
  void onStateNotice(const std::string& key, uint16_t state);
  void onCloseRequest(const std::string& key);
  bool lockLibrary();
  // Drops the records not heard from within the expiry time; the caller
  // holds the table's exclusive lock.
  void dropExpiredInstances(uint64_t nowMs);

  struct TableEntry {
    KvrInstance record;
    uint64_t heardMs = 0;  // KVR_Clock time of its last announcement
  };

  KVR_Kavrone& m_library;
  KVR_UdpSocket* m_socket = nullptr;
  KVR_Mutex m_socketMutex{KVR_Mutex::Mode1};
  uint64_t m_instanceId = 0;
  std::map<uint64_t, TableEntry> m_instances;
  KVR_ReadWriteLock m_instancesLock;
  std::map<uint32_t, RequestReply*> m_pending;
  KVR_ReadWriteLock m_pendingLock;
  KVR_ListenerManager<InterComListener> m_listeners;
};

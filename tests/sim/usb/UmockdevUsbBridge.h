#pragma once

// The bridge between an umockdev testbed and the USB device simulator: a
// testbed device of the maker (with the root hub and the hub above it, so
// that the ports are those of a real tree) whose usbdevfs ioctls are answered
// by a SimFirmware personality. libusb, and the whole transport above it,
// then run unchanged against simulated firmware.
//
// Only for programs that run under umockdev-wrapper and link libumockdev;
// header only, so that the simulator library stays free of umockdev.
//
// Threads: the testbed answers the ioctls on a thread of its own; the
// personality's handlers run there, one at a time. Set the personality and
// the strings up before libusb opens the device.

#include <glib.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/usb/SimFirmware.h"
#include "sim/usb/UsbStringDescriptor.h"

// Where the testbed device sits and what it says it is.
struct UmockdevUsbIdentity {
  uint16_t vendorId = 0x6244;
  uint16_t productId = 0x0481;
  uint16_t deviceRelease = 0x0102;
  uint8_t busNumber = 1;
  uint8_t hubPort = 1;     // the hub on the root hub's port
  uint8_t devicePort = 4;  // the device on the hub's port
  uint8_t address = 7;
};

class UmockdevUsbBridge {
 public:
  using Identity = UmockdevUsbIdentity;

  explicit UmockdevUsbBridge(std::shared_ptr<SimFirmware> firmware, Identity identity = Identity())
      : m_firmware(std::move(firmware)), m_identity(identity) {
    m_strings[2] = usbStringDescriptor(u"Sim Interface");
    m_strings[3] = usbStringDescriptor(u"000000A1B2C3");
    m_testbed = umockdev_testbed_new();
    char bus[8];
    std::snprintf(bus, sizeof(bus), "%u", identity.busNumber);
    std::string root = "usb" + std::string(bus);
    std::string hub = std::string(bus) + "-" + std::to_string(identity.hubPort);
    std::string leaf = hub + "." + std::to_string(identity.devicePort);
    addDevice(root, 1, hubDescriptors());
    addDevice(root + "/" + hub, 2, hubDescriptors());
    m_devicePath = addDevice(root + "/" + hub + "/" + leaf, identity.address, deviceDescriptors());
    m_node = devNode(identity.address);
    m_context = g_main_context_new();
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&UmockdevUsbBridge::onIoctl), this);
    // The testbed serves the ioctls on the main context that is the thread
    // default where they are attached: a thread of the bridge's own.
    std::mutex attached;
    attached.lock();
    m_loop = std::thread([this, &attached] {
      g_main_context_push_thread_default(m_context);
      GError* error = nullptr;
      m_attached = umockdev_testbed_attach_ioctl(m_testbed, m_node.c_str(), m_handler, &error);
      if (error) g_error_free(error);
      attached.unlock();
      while (!m_stop) g_main_context_iteration(m_context, TRUE);
      g_main_context_pop_thread_default(m_context);
    });
    std::lock_guard<std::mutex> wait(attached);
  }

  ~UmockdevUsbBridge() {
    m_stop = true;
    g_main_context_wakeup(m_context);
    m_loop.join();
    g_object_unref(m_handler);
    g_object_unref(m_testbed);
    g_main_context_unref(m_context);
    for (std::list<Urb>* urbs : {&m_running, &m_reapable, &m_reaped}) {
      for (const Urb& urb : *urbs) {
        umockdev_ioctl_data_unref(urb.urb);
        if (urb.buffer) umockdev_ioctl_data_unref(urb.buffer);
      }
    }
  }

  UmockdevUsbBridge(const UmockdevUsbBridge&) = delete;
  UmockdevUsbBridge& operator=(const UmockdevUsbBridge&) = delete;

  bool isAttached() const { return m_attached; }
  // Replaces a string descriptor (index 2 product, 3 serial) by raw bytes.
  void setString(uint8_t index, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strings[index] = std::move(bytes);
  }
  // The device does not answer bulk transfers on that endpoint: they stay
  // running until they are discarded.
  void holdEndpoint(uint8_t endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldEndpoints.insert(endpoint);
  }
  size_t runningCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.size();
  }
  // The setup packets of the control requests the device received.
  std::vector<std::vector<uint8_t>> setups() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setups;
  }
  // The node vanishes: every ioctl fails with ENODEV from now on. With
  // uevent, the testbed also announces the removal to udev listeners.
  void vanish(bool uevent) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_gone = true;
    }
    if (uevent) umockdev_testbed_uevent(m_testbed, m_devicePath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, m_devicePath.c_str());
  }

 private:
  // A URB submitted and not reaped yet: the testbed's copies of the URB and
  // of its buffer.
  struct Urb {
    UMockdevIoctlData* urb;
    UMockdevIoctlData* buffer;
  };

  static std::string devNode(uint8_t address) {
    char node[32];
    std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", 1u, address);
    return node;
  }

  // Adds a USB device under the sysfs path given (below /devices) through
  // the testbed's description format, which also creates the device node.
  std::string addDevice(const std::string& devpath, uint8_t address, const std::vector<uint8_t>& descriptors) {
    char bus[4];
    char dev[4];
    std::snprintf(bus, sizeof(bus), "%03u", m_identity.busNumber);
    std::snprintf(dev, sizeof(dev), "%03u", address);
    std::string hex;
    for (uint8_t byte : descriptors) {
      char pair[3];
      std::snprintf(pair, sizeof(pair), "%02x", byte);
      hex += pair;
    }
    // USB device nodes are character devices of major 189.
    std::string minor = std::to_string((m_identity.busNumber - 1) * 128 + address - 1);
    std::string description = "P: /devices/" + devpath + "\nN: bus/usb/" + bus + "/" + dev +
                              "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=" + bus + "\nE: DEVNUM=" + dev +
                              "\nE: DEVNAME=/dev/bus/usb/" + bus + "/" + dev +
                              "\nA: busnum=" + std::to_string(m_identity.busNumber) +
                              "\nA: devnum=" + std::to_string(address) + "\nA: dev=189:" + minor +
                              "\nA: speed=480\nA: bConfigurationValue=1\nH: descriptors=" + hex + "\n";
    GError* error = nullptr;
    umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error);
    if (error) g_error_free(error);
    return "/sys/devices/" + devpath;
  }

  static std::vector<uint8_t> deviceDescriptor(uint8_t deviceClass, uint16_t vendorId, uint16_t productId,
                                               uint16_t release, bool strings) {
    return {18,
            1,
            0x00,
            0x02,
            deviceClass,
            0,
            0,
            64,
            static_cast<uint8_t>(vendorId & 0xFF),
            static_cast<uint8_t>(vendorId >> 8),
            static_cast<uint8_t>(productId & 0xFF),
            static_cast<uint8_t>(productId >> 8),
            static_cast<uint8_t>(release & 0xFF),
            static_cast<uint8_t>(release >> 8),
            0,
            static_cast<uint8_t>(strings ? 2 : 0),
            static_cast<uint8_t>(strings ? 3 : 0),
            1};
  }

  // Grows the vector first and copies after: g++ 12 at -O3 sees a false
  // out-of-bounds copy in a vector insert of an array here.
  static void appendBytes(std::vector<uint8_t>& bytes, const uint8_t* more, size_t count) {
    const size_t at = bytes.size();
    bytes.resize(at + count);
    std::memcpy(bytes.data() + at, more, count);
  }

  // A hub: one configuration, one interface, its interrupt endpoint.
  static std::vector<uint8_t> hubDescriptors() {
    std::vector<uint8_t> bytes = deviceDescriptor(9, 0x1d6b, 0x0002, 0x0100, false);
    const uint8_t config[] = {9, 2, 25, 0, 1, 1, 0, 0xE0, 0, 9, 4, 0, 0, 1, 9, 0, 0, 0, 7, 5, 0x81, 3, 4, 0, 12};
    appendBytes(bytes, config, sizeof config);
    return bytes;
  }

  // The maker's device: vendor class, bulk IN 0x81 and bulk OUT 0x02.
  std::vector<uint8_t> deviceDescriptors() const {
    std::vector<uint8_t> bytes =
        deviceDescriptor(0xFF, m_identity.vendorId, m_identity.productId, m_identity.deviceRelease, true);
    const uint8_t config[] = {9, 2, 32, 0, 1,    1, 0,  0x80, 50, 9, 4, 0,    0, 2,  0xFF, 0,
                              0, 0, 7,  5, 0x81, 2, 64, 0,    0,  7, 5, 0x02, 2, 64, 0,    0};
    appendBytes(bytes, config, sizeof config);
    return bytes;
  }

  static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<UmockdevUsbBridge*>(self)->handle(client);
    return TRUE;
  }

  void handle(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
      }
    }
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        GError* error = nullptr;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
        if (error) g_error_free(error);
        uint32_t capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        if (data) {
          umockdev_ioctl_data_update(data, 0, reinterpret_cast<guint8*>(&capabilities), sizeof(capabilities));
          umockdev_ioctl_data_unref(data);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
      }
      case USBDEVFS_GETDRIVER:
        // No kernel driver is bound: nothing to detach.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return;
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
      case USBDEVFS_CLEAR_HALT:
      case USBDEVFS_RESET:
      case USBDEVFS_RESETEP:
      case USBDEVFS_IOCTL:
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
      case USBDEVFS_SUBMITURB:
        submit(client, arg);
        return;
      case USBDEVFS_DISCARDURB:
        discard(client, arg);
        return;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        reap(client, arg);
        return;
      default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return;
    }
  }

  // The device answers at once, except on a held endpoint; the URB then
  // waits to be reaped.
  void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (error) g_error_free(error);
    if (!urbData) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    UMockdevIoctlData* bufferData = nullptr;
    if (urb->buffer_length > 0) {
      bufferData = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), urb->buffer_length, &error);
      if (error) g_error_free(error);
    }
    uint8_t* buffer = bufferData ? bufferData->data : nullptr;
    int length = bufferData ? bufferData->data_len : 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (urb->type == USBDEVFS_URB_TYPE_BULK && m_heldEndpoints.count(urb->endpoint)) {
        m_running.push_back(Urb{urbData, bufferData});
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
      }
    }
    int status = 0;
    int actual = 0;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
      answerControl(buffer, length, &status, &actual);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
      answerBulk(urb->endpoint, buffer, length, &status, &actual);
    } else {
      status = -EINVAL;
    }
    umockdev_ioctl_data_update(urbData, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&status),
                               sizeof(status));
    umockdev_ioctl_data_update(urbData, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&actual),
                               sizeof(actual));
    if (bufferData) umockdev_ioctl_data_update(bufferData, 0, buffer, length);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_reapable.push_back(Urb{urbData, bufferData});
    }
    umockdev_ioctl_client_complete(client, 0, 0);
  }

  void answerControl(uint8_t* buffer, int length, int* status, int* actual) {
    SimControl control;
    control.requestType = buffer[0];
    control.request = buffer[1];
    control.wValue = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
    control.wIndex = static_cast<uint16_t>(buffer[4] | buffer[5] << 8);
    control.wLength = static_cast<uint16_t>(buffer[6] | buffer[7] << 8);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_setups.emplace_back(buffer, buffer + 8);
    }
    uint8_t* data = buffer + 8;
    int room = std::min<int>(length - 8, control.wLength);
    // Standard GET_DESCRIPTOR of a string: the bridge's own strings.
    if (control.requestType == 0x80 && control.request == 0x06 && (control.wValue >> 8) == 3) {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto found = m_strings.find(static_cast<uint8_t>(control.wValue & 0xFF));
      if (found == m_strings.end()) {
        *status = -EPIPE;
        return;
      }
      *actual = std::min<int>(room, static_cast<int>(found->second.size()));
      std::memcpy(data, found->second.data(), *actual);
      return;
    }
    if (!control.isIn()) control.data.assign(data, data + room);
    SimAnswer answer = m_firmware->control(control);
    if (answer.stalled) {
      *status = -EPIPE;
      return;
    }
    if (control.isIn()) {
      *actual = std::min<int>(room, static_cast<int>(answer.data.size()));
      std::memcpy(data, answer.data.data(), *actual);
    } else {
      *actual = answer.accepted < 0 ? room : std::min<int>(room, static_cast<int>(answer.accepted));
    }
  }

  void answerBulk(uint8_t endpoint, uint8_t* buffer, int length, int* status, int* actual) {
    bool in = (endpoint & 0x80) != 0;
    SimAnswer answer = m_firmware->bulkTransfer(endpoint, in ? nullptr : buffer, static_cast<uint32_t>(length));
    if (answer.stalled) {
      *status = -EPIPE;
      return;
    }
    if (in) {
      *actual = std::min<int>(length, static_cast<int>(answer.data.size()));
      if (*actual > 0) std::memcpy(buffer, answer.data.data(), *actual);
    } else {
      *actual = answer.accepted < 0 ? length : std::min<int>(length, static_cast<int>(answer.accepted));
    }
  }

  // A URB still running (on a held endpoint) ends cancelled, -ENOENT, as the
  // kernel ends a discarded one; one that completed already cannot be
  // discarded (EINVAL) and is reaped with its own result.
  void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    const gulong address = *reinterpret_cast<gulong*>(arg->data);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
      if (it->urb->client_addr != address) continue;
      int status = -ENOENT;
      int actual = 0;
      umockdev_ioctl_data_update(it->urb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&status),
                                 sizeof(status));
      umockdev_ioctl_data_update(it->urb, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&actual),
                                 sizeof(actual));
      m_reapable.splice(m_reapable.end(), m_running, it);
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  }

  void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_reapable.empty()) {
      lock.unlock();
      umockdev_ioctl_client_complete(client, -1, EAGAIN);
      return;
    }
    m_reaped.splice(m_reaped.end(), m_reapable, m_reapable.begin());
    lock.unlock();
    const Urb& urb = m_reaped.back();
    GError* error = nullptr;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
    if (error) g_error_free(error);
    if (!slot) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
    umockdev_ioctl_data_unref(slot);
    umockdev_ioctl_client_complete(client, 0, 0);
  }

  std::shared_ptr<SimFirmware> m_firmware;
  Identity m_identity;
  UMockdevTestbed* m_testbed = nullptr;
  std::string m_devicePath;
  std::string m_node;
  GMainContext* m_context = nullptr;
  UMockdevIoctlBase* m_handler = nullptr;
  std::thread m_loop;
  std::atomic<bool> m_stop{false};
  bool m_attached = false;

  mutable std::mutex m_mutex;
  std::map<uint8_t, std::vector<uint8_t>> m_strings;
  std::vector<std::vector<uint8_t>> m_setups;
  std::set<uint8_t> m_heldEndpoints;
  std::list<Urb> m_running;
  std::list<Urb> m_reapable;
  bool m_gone = false;
  // Reaped URBs: the references are given back with the bridge.
  std::list<Urb> m_reaped;
};

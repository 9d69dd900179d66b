#include "sim/usb/SimUsbLog.h"

#include <cstdio>

namespace {

const char* kindName(SimUsbLogEntry::Kind kind) {
  switch (kind) {
    case SimUsbLogEntry::Open:
      return "open";
    case SimUsbLogEntry::Close:
      return "close";
    case SimUsbLogEntry::Control:
      return "control";
    case SimUsbLogEntry::Bulk:
      return "bulk";
    case SimUsbLogEntry::AsyncStart:
      return "async-start";
    case SimUsbLogEntry::AsyncDone:
      return "async-done";
    case SimUsbLogEntry::Abort:
      return "abort";
  }
  return "?";
}

std::string hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char piece[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
    text += piece;
  }
  return text;
}

bool field(int wanted, int actual) {
  return wanted < 0 || wanted == actual;
}

}  // namespace

std::string SimUsbLogEntry::toString() const {
  std::string text = std::string(kindName(kind)) + " " + path;
  if (kind == Control) text += " setup " + hex(setup.data(), setup.size());
  if (kind == Bulk || kind == AsyncStart || kind == AsyncDone || kind == Abort) {
    char piece[16];
    std::snprintf(piece, sizeof piece, " ep %02X", endpoint);
    text += piece;
  }
  text += " error " + std::to_string(error) + " count " + std::to_string(count);
  if (!data.empty()) text += " data " + hex(data.data(), data.size());
  if (onCompletionThread) text += " (completion thread)";
  return text;
}

bool SimUsbMatch::matches(const SimUsbLogEntry& entry) const {
  if (entry.kind != kind) return false;
  if (kind == SimUsbLogEntry::Control) {
    if (!field(requestType, entry.requestType()) || !field(request, entry.request()) ||
        !field(wValue, entry.wValue()) || !field(wIndex, entry.wIndex()) || !field(length, entry.wLength()))
      return false;
  } else {
    if (!field(endpoint, entry.endpoint) || !field(length, static_cast<int>(entry.count))) return false;
  }
  if (!field(error, entry.error)) return false;
  return !checkData || data == entry.data;
}

namespace simusb {

SimUsbMatch out(uint8_t request, uint16_t wValue, uint16_t wIndex, std::vector<uint8_t> data) {
  SimUsbMatch match = out(request, wValue, wIndex);
  match.length = static_cast<int>(data.size());
  match.checkData = true;
  match.data = std::move(data);
  return match;
}

SimUsbMatch out(uint8_t request, uint16_t wValue, uint16_t wIndex) {
  SimUsbMatch match;
  match.requestType = 0x40;
  match.request = request;
  match.wValue = wValue;
  match.wIndex = wIndex;
  return match;
}

SimUsbMatch in(uint8_t request, uint16_t wValue, uint16_t wIndex, uint16_t length) {
  SimUsbMatch match;
  match.requestType = 0xC0;
  match.request = request;
  match.wValue = wValue;
  match.wIndex = wIndex;
  match.length = length;
  return match;
}

SimUsbMatch bulk(uint8_t endpoint) {
  SimUsbMatch match;
  match.kind = SimUsbLogEntry::Bulk;
  match.endpoint = endpoint;
  return match;
}

SimUsbMatch completion(uint8_t endpoint, KVR_ErrorCode error, uint32_t count) {
  SimUsbMatch match;
  match.kind = SimUsbLogEntry::AsyncDone;
  match.endpoint = endpoint;
  match.error = error;
  match.length = static_cast<int>(count);
  return match;
}

}  // namespace simusb

void SimUsbLog::add(SimUsbLogEntry entry) {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_entries.push_back(std::move(entry));
}

std::vector<SimUsbLogEntry> SimUsbLog::entries() const {
  std::lock_guard<std::mutex> locker(m_mutex);
  return m_entries;
}

std::vector<SimUsbLogEntry> SimUsbLog::controls() const {
  std::vector<SimUsbLogEntry> found;
  for (const SimUsbLogEntry& entry : entries()) {
    if (entry.kind == SimUsbLogEntry::Control) found.push_back(entry);
  }
  return found;
}

size_t SimUsbLog::count(const SimUsbMatch& match) const {
  size_t found = 0;
  for (const SimUsbLogEntry& entry : entries()) found += match.matches(entry) ? 1 : 0;
  return found;
}

size_t SimUsbLog::count(SimUsbLogEntry::Kind kind) const {
  size_t found = 0;
  for (const SimUsbLogEntry& entry : entries()) found += entry.kind == kind ? 1 : 0;
  return found;
}

void SimUsbLog::clear() {
  std::lock_guard<std::mutex> locker(m_mutex);
  m_entries.clear();
}

std::string SimUsbLog::dump() const {
  std::string text;
  for (const SimUsbLogEntry& entry : entries()) text += entry.toString() + "\n";
  return text;
}

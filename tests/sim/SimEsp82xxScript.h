#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The script of a simulated ESP8266/ESP8285 module: what it prints in answer
// to each command line. The channels that carry a module (the direct test
// channel, the USB bridge, the network tunnel) share it.
//
// Rules match a command by its start; the rule added last wins. A command no
// rule matches is answered with its echo and "ERROR". Safe to change from the
// test thread while the module's thread answers.
class SimEsp82xxScript {
 public:
  // What the module prints for one command.
  struct Answer {
    bool silent = false;
    // The reply (empty when silent).
    std::string text;
    // Printed by itself delayMs after the reply; empty for none.
    std::string followUp;
    unsigned delayMs = 0;
  };

  // One entry of the module firmware's access-point list.
  struct AccessPoint {
    unsigned encryption = 3;  // 0 to 4
    std::string ssid;
    int level = -60;  // dBm, negative
    std::string mac = "aa:bb:cc:dd:ee:ff";
    unsigned channel = 6;
  };

  SimEsp82xxScript() = default;
  // Taken under the lock, after the last answer read the rules.
  ~SimEsp82xxScript();
  SimEsp82xxScript(const SimEsp82xxScript&) = delete;
  SimEsp82xxScript& operator=(const SimEsp82xxScript&) = delete;

  // Reply: the echo of the command line, "\r\r\n", then body.
  void on(const std::string& commandStart, const std::string& body);
  // Reply as on, then followUp by itself delayMs later.
  void onThen(const std::string& commandStart, const std::string& body, const std::string& followUp, unsigned delayMs);
  // Reply: exactly text (no echo).
  void onRaw(const std::string& commandStart, const std::string& text);
  // No reply at all.
  void silent(const std::string& commandStart);

  // The module firmware's own list commands: "AT+QMTR_APL" answers the
  // count, "AT+QMTR_APG=<i>" entry i, "AT+QMTR_APF" "OK". With errorAt set,
  // that entry answers "ERROR" instead.
  void accessPoints(const std::vector<AccessPoint>& list, int errorAt = -1);
  // The "+QMTR_APG:(...)" line of an entry, with its line end.
  static std::string accessPointLine(const AccessPoint& entry);

  // What the module prints for the command bytes.
  Answer answer(const std::string& command) const;

 private:
  struct Rule {
    std::string start;
    std::string text;
    enum Kind { Echoed, Raw, Silent } kind;
    std::string followUp;
    unsigned delayMs = 0;
  };
  void add(Rule rule);

  mutable std::mutex m_mutex;
  std::vector<Rule> m_rules;
};

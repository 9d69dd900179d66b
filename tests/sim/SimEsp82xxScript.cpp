#include "sim/SimEsp82xxScript.h"

SimEsp82xxScript::~SimEsp82xxScript() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rules.clear();
}

void SimEsp82xxScript::add(Rule rule) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rules.push_back(std::move(rule));
}

void SimEsp82xxScript::on(const std::string& commandStart, const std::string& body) {
  add({commandStart, body, Rule::Echoed, "", 0});
}

void SimEsp82xxScript::onThen(const std::string& commandStart, const std::string& body, const std::string& followUp,
                              unsigned delayMs) {
  add({commandStart, body, Rule::Echoed, followUp, delayMs});
}

void SimEsp82xxScript::onRaw(const std::string& commandStart, const std::string& text) {
  add({commandStart, text, Rule::Raw, "", 0});
}

void SimEsp82xxScript::silent(const std::string& commandStart) {
  add({commandStart, "", Rule::Silent, "", 0});
}

std::string SimEsp82xxScript::accessPointLine(const AccessPoint& entry) {
  return "+QMTR_APG:(" + std::to_string(entry.encryption) + ",\"" + entry.ssid + "\"," + std::to_string(entry.level) +
         ",\"" + entry.mac + "\"," + std::to_string(entry.channel) + ")\r\n";
}

void SimEsp82xxScript::accessPoints(const std::vector<AccessPoint>& list, int errorAt) {
  on("AT+QMTR_APL\r\n", "+QMTR_APL:" + std::to_string(list.size()) + "\r\n\r\nOK\r\n");
  for (size_t i = 0; i < list.size(); ++i) {
    // With the line end, so that entry 1 is not taken for entry 10.
    const std::string command = "AT+QMTR_APG=" + std::to_string(i) + "\r\n";
    if (static_cast<int>(i) == errorAt) {
      on(command, "ERROR\r\n");
    } else {
      on(command, accessPointLine(list[i]) + "\r\nOK\r\n");
    }
  }
  on("AT+QMTR_APF\r\n", "OK\r\n");
}

SimEsp82xxScript::Answer SimEsp82xxScript::answer(const std::string& command) const {
  const std::string line = command.substr(0, command.find("\r\n"));
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto rule = m_rules.rbegin(); rule != m_rules.rend(); ++rule) {
    if (command.compare(0, rule->start.size(), rule->start) != 0) continue;
    Answer answer;
    switch (rule->kind) {
      case Rule::Echoed:
        answer.text = line + "\r\r\n" + rule->text;
        break;
      case Rule::Raw:
        answer.text = rule->text;
        break;
      case Rule::Silent:
        answer.silent = true;
        break;
    }
    answer.followUp = rule->followUp;
    answer.delayMs = rule->delayMs;
    return answer;
  }
  Answer refused;
  refused.text = line + "\r\r\nERROR\r\n";
  return refused;
}

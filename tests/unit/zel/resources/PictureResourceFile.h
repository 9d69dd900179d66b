#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kavrone/zel/resources/KVR_Ressources.h"
#include "unit/zel/resources/ResourceTestFiles.h"
#include "zel/resources/KVR_ResourceKey.h"

// A signed images.xrc holding the given pictures (item name, SVG text),
// made with the independent generator under a test key, and made the
// library's resource folder for as long as the object lives. The generator
// needs python3: check ResourceTestFiles::missingFile(Python) first.
class PictureResourceFile {
 public:
  explicit PictureResourceFile(const std::vector<std::pair<std::string, std::string>>& pictures)
      : m_builtKey(KVR_ResourceKey::get()), m_previousFolder(KVR_Ressources::getInstance()->getResourcesPath()) {
    using namespace ResourceTestFiles;
    std::vector<uint8_t> key(KVR_ResourceKey::Size);
    for (unsigned int i = 0; i < key.size(); ++i) key[i] = uint8_t(0x5C ^ i);
    std::string keyHex;
    for (uint8_t b : key) keyHex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    std::vector<std::string> arguments = {"resource", m_scratch.file("images.xrc"), keyHex, "1", "0"};
    for (size_t i = 0; i < pictures.size(); ++i) {
      const std::string path = m_scratch.file("picture" + std::to_string(i));
      writeFile(path, std::vector<uint8_t>(pictures[i].second.begin(), pictures[i].second.end()));
      arguments.push_back(pictures[i].first);
      arguments.push_back(path);
    }
    generate(arguments);
    KVR_ResourceKey::replaceForTests(key);
    KVR_Ressources::getInstance()->setResourcesPath(m_scratch.folder());
  }
  ~PictureResourceFile() {
    KVR_Ressources::getInstance()->setResourcesPath(m_previousFolder);
    KVR_ResourceKey::replaceForTests(m_builtKey);
  }
  PictureResourceFile(const PictureResourceFile&) = delete;
  PictureResourceFile& operator=(const PictureResourceFile&) = delete;

 private:
  ResourceTestFiles::ScratchFolder m_scratch;
  std::vector<uint8_t> m_builtKey;
  std::string m_previousFolder;
};

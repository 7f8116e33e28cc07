/*
 * Keeps an in-memory registry as a flat map from lower-cased, trimmed backslash paths to keys,
 * with the empty path as the root. Each key keeps its children's full paths in creation order and
 * its own name as first created. The setters build missing parents through Ensure. The
 * handle-based calls the program uses find keys through handles_ and log each access with names
 * shown as created. Path and value-name matching ignores ASCII case only.
 */
#include "sim/virtual_registry.h"

#include <cstdio>

#include "sim/virtual_machine.h"

namespace omra::sim {

namespace {

std::string Lower(std::string s) {
  // Only ASCII A to Z are folded.
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// "a\\b\\" -> "a\\b": separators at the ends carry no meaning.
std::string Trim(const std::string& path) {
  std::size_t begin = 0;
  std::size_t end = path.size();
  while (begin < end && path[begin] == '\\') ++begin;
  while (end > begin && path[end - 1] == '\\') --end;
  return path.substr(begin, end - begin);
}

std::string Join(const std::string& base, const std::string& rest) {
  if (base.empty()) return rest;
  if (rest.empty()) return base;
  return base + "\\" + rest;
}

std::string ByteHex(std::uint8_t v) {
  char text[4];
  // Two upper-case hex digits: 10 gives "0A".
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

}  // namespace

VirtualRegistry::Key* VirtualRegistry::Find(const std::string& path) {
  auto it = keys_.find(Lower(Trim(path)));
  return it == keys_.end() ? nullptr : &it->second;
}

const VirtualRegistry::Key* VirtualRegistry::Find(const std::string& path) const {
  auto it = keys_.find(Lower(Trim(path)));
  return it == keys_.end() ? nullptr : &it->second;
}

VirtualRegistry::Key& VirtualRegistry::Ensure(const std::string& path) {
  const std::string trimmed = Trim(path);
  // The root always exists after any Ensure, so the first-level key can register with it.
  keys_.try_emplace("");
  std::string parent;
  std::size_t pos = 0;
  while (true) {
    const std::size_t next = trimmed.find('\\', pos);
    const std::string name =
        trimmed.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    // Empty segments from doubled separators are skipped, so "a\\\\b" yields keys a and a\\b.
    if (!name.empty()) {
      const std::string full = Join(parent, Lower(name));
      auto [it, created] = keys_.try_emplace(full);
      // Only a new key takes its name as given and joins its parent's children. The first spelling
      // therefore wins, and the children stay unique.
      if (created) {
        it->second.name = name;
        keys_[parent].children.push_back(full);
      }
      parent = full;
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // Returns the deepest key, or the root for an empty path.
  return keys_[parent];
}

void VirtualRegistry::AddKey(const std::string& path) {
  Ensure(path);
}

void VirtualRegistry::Put(const std::string& path, const std::string& name, RegValue value) {
  Key& key = Ensure(path);
  key.values[Lower(name)] = std::move(value);
  // Put stores the latest spelling of the value name, while WriteBinaryByte keeps the first.
  key.value_names[Lower(name)] = name;
}

void VirtualRegistry::SetString(const std::string& path, const std::string& name,
                                const std::string& value) {
  RegValue v;
  v.type = RegValue::Type::kString;
  v.text = value;
  Put(path, name, std::move(v));
}

void VirtualRegistry::SetBinary(const std::string& path, const std::string& name,
                                std::vector<std::uint8_t> value) {
  RegValue v;
  v.type = RegValue::Type::kBinary;
  v.bytes = std::move(value);
  Put(path, name, std::move(v));
}

void VirtualRegistry::SetDword(const std::string& path, const std::string& name,
                               std::uint32_t value) {
  RegValue v;
  v.type = RegValue::Type::kDword;
  v.dword = value;
  Put(path, name, std::move(v));
}

void VirtualRegistry::SetOpenFails(const std::string& path, bool fails) {
  if (fails) {
    // Keyed by the normalized path, so spelling does not matter and the key need not exist yet.
    open_fails_.insert(Lower(Trim(path)));
  } else {
    open_fails_.erase(Lower(Trim(path)));
  }
}

bool VirtualRegistry::KeyExists(const std::string& path) const {
  return Find(path) != nullptr;
}

std::optional<RegValue> VirtualRegistry::Value(const std::string& path,
                                               const std::string& name) const {
  const Key* key = Find(path);
  if (key == nullptr) return std::nullopt;
  auto it = key->values.find(Lower(name));
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

void VirtualRegistry::Record(RegAccess::Kind kind, const std::string& key, const std::string& name,
                             const std::string& detail) {
  // Keys are logged with the names as they were created.
  std::string shown;
  std::string prefix;
  std::size_t pos = 0;
  const std::string lower = Lower(key);
  bool known = true;
  // Each prefix of the lower-cased key is looked up in turn. If every prefix is known, the created
  // names are joined, so "software\\x" made as "Software\\X" logs "Software\\X". Otherwise the key
  // is logged as passed.
  while (known && pos <= lower.size() && !lower.empty()) {
    const std::size_t next = lower.find('\\', pos);
    prefix = lower.substr(0, next);
    auto it = keys_.find(prefix);
    if (it == keys_.end()) {
      known = false;
    } else {
      shown = Join(shown, it->second.name);
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  log_.push_back(RegAccess{kind, known ? shown : key, name, detail});
}

SysHandle VirtualRegistry::OpenKey(SysHandle parent, const std::string& path) {
  std::string base;
  // A relative open takes the parent handle's full path as base; an unknown parent is logged as a
  // failed open of the path alone.
  if (parent != kNoHandle) {
    auto it = handles_.find(parent);
    if (it == handles_.end()) {
      Record(RegAccess::Kind::kOpenFailed, path);
      return kNoHandle;
    }
    base = it->second;
  }
  const std::string full = Join(base, Lower(Trim(path)));
  // An empty path can never open the root, even with no parent.
  if (keys_.count(full) == 0 || open_fails_.count(full) != 0 || full.empty()) {
    // The failure is logged in the caller's spelling, joined to the base.
    Record(RegAccess::Kind::kOpenFailed, Join(base, Trim(path)));
    return kNoHandle;
  }
  const SysHandle h = machine_.NewHandle();
  handles_[h] = full;
  Record(RegAccess::Kind::kOpen, full);
  return h;
}

std::vector<std::string> VirtualRegistry::SubKeyNames(SysHandle key) {
  std::vector<std::string> names;
  auto it = handles_.find(key);
  if (it == handles_.end()) return names;
  // Names come back as created and in creation order.
  for (const auto& child : keys_[it->second].children) names.push_back(keys_[child].name);
  Record(RegAccess::Kind::kSubKeys, it->second);
  return names;
}

RegRead VirtualRegistry::ReadString(SysHandle key, const std::string& name, std::string* out) {
  auto it = handles_.find(key);
  if (it == handles_.end()) {
    // An unknown handle clears out and logs nothing. A wrong type, by contrast, leaves out
    // untouched.
    if (out != nullptr) out->clear();
    return RegRead::kMissing;
  }
  const Key& k = keys_[it->second];
  auto v = k.values.find(Lower(name));
  if (v == k.values.end()) {
    if (out != nullptr) out->clear();
    Record(RegAccess::Kind::kReadString, it->second, name, "(missing)");
    return RegRead::kMissing;
  }
  if (v->second.type != RegValue::Type::kString) {
    Record(RegAccess::Kind::kReadString, it->second, name, "(wrong type)");
    return RegRead::kWrongType;
  }
  if (out != nullptr) *out = v->second.text;
  Record(RegAccess::Kind::kReadString, it->second, name, v->second.text);
  return RegRead::kOk;
}

RegRead VirtualRegistry::ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) {
  auto it = handles_.find(key);
  if (it == handles_.end()) return RegRead::kMissing;
  const Key& k = keys_[it->second];
  auto v = k.values.find(Lower(name));
  if (v == k.values.end()) {
    Record(RegAccess::Kind::kReadBinary, it->second, name, "(missing)");
    return RegRead::kMissing;
  }
  // The binary value must be exactly one byte; a two-byte value counts as the wrong type.
  if (v->second.type != RegValue::Type::kBinary || v->second.bytes.size() != 1) {
    Record(RegAccess::Kind::kReadBinary, it->second, name, "(wrong type)");
    return RegRead::kWrongType;
  }
  if (out != nullptr) *out = v->second.bytes[0];
  Record(RegAccess::Kind::kReadBinary, it->second, name, ByteHex(v->second.bytes[0]));
  return RegRead::kOk;
}

bool VirtualRegistry::WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) {
  auto it = handles_.find(key);
  if (it == handles_.end()) return false;
  // A refused write is logged and leaves the value unchanged.
  if (writes_refused_) {
    Record(RegAccess::Kind::kWriteRefused, it->second, name, ByteHex(value));
    return false;
  }
  Key& k = keys_[it->second];
  RegValue v;
  v.type = RegValue::Type::kBinary;
  v.bytes = {value};
  k.values[Lower(name)] = v;
  if (k.value_names.count(Lower(name)) == 0) k.value_names[Lower(name)] = name;
  Record(RegAccess::Kind::kWrite, it->second, name, ByteHex(value));
  return true;
}

void VirtualRegistry::CloseKey(SysHandle key) {
  auto it = handles_.find(key);
  // Closing an unknown handle is ignored and not logged.
  if (it == handles_.end()) return;
  Record(RegAccess::Kind::kClose, it->second);
  handles_.erase(it);
}

}  // namespace omra::sim

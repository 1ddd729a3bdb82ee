// Property lists through libplist, which reads both the XML and the binary
// form the platform's tools write.
#include "platform/property_list.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>

namespace pf {
namespace {

Ref<Object> fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      std::vector<Ref<Object>> keep;
      std::vector<std::pair<Object*, Object*>> entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (true) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        if (!key) break;
        auto k = makeString(std::string(key));
        std::free(key);
        auto v = fromNode(val);
        if (!v) continue;
        entries.emplace_back(k.get(), v.get());
        keep.push_back(std::move(k));
        keep.push_back(std::move(v));
      }
      std::free(it);
      return Dictionary::make(entries);
    }
    case PLIST_ARRAY: {
      std::vector<Ref<Object>> keep;
      std::vector<Object*> items;
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        auto v = fromNode(plist_array_get_item(node, i));
        if (!v) continue;
        items.push_back(v.get());
        keep.push_back(std::move(v));
      }
      return Array::make(items);
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      auto r = makeString(std::string(s ? s : ""));
      std::free(s);
      return r;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Number::makeBool(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Number::makeInteger(static_cast<long long>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Number::makeReal(d);
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      auto r = Data::make(std::string(d ? d : "", d ? len : 0));
      std::free(d);
      return r;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return makeString(std::to_string(sec));
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      auto r = makeString(std::string(s ? s : ""));
      std::free(s);
      return r;
    }
    default:
      return nullptr;
  }
}

plist_t toNode(const Object* o) {
  if (auto* s = as<String>(o)) return plist_new_string(s->utf8().c_str());
  if (auto* n = as<Number>(o)) {
    switch (n->kind()) {
      case Number::Kind::Bool:
        return plist_new_bool(n->boolValue());
      case Number::Kind::Integer:
        return plist_new_uint(static_cast<uint64_t>(n->longLongValue()));
      case Number::Kind::Real:
        return plist_new_real(n->doubleValue());
    }
  }
  if (auto* d = as<Data>(o)) return plist_new_data(d->bytes().data(), d->bytes().size());
  if (auto* a = as<Array>(o)) {
    plist_t arr = plist_new_array();
    for (auto* i : a->items())
      if (plist_t c = toNode(i)) plist_array_append_item(arr, c);
    return arr;
  }
  if (auto* d = as<Dictionary>(o)) {
    plist_t dict = plist_new_dict();
    for (auto& [k, v] : d->entries()) {
      auto key = stringValue(k);
      plist_t c = toNode(v);
      if (key && c) {
        plist_dict_set_item(dict, key->c_str(), c);
      } else if (c) {
        plist_free(c);
      }
    }
    return dict;
  }
  return nullptr;
}

}  // namespace

Ref<Object> propertyListWithData(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return nullptr;
  auto r = fromNode(root);
  plist_free(root);
  return r;
}

std::string xmlPropertyListData(const Object* plist) {
  plist_t node = toNode(plist);
  if (!node) return {};
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(node, &xml, &len);
  std::string out(xml ? xml : "", xml ? len : 0);
  plist_to_xml_free(xml);
  plist_free(node);
  return out;
}

}  // namespace pf

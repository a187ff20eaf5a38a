/*
 * Parses text through a wrapper around the library's DOM builder, which checks events before or
 * after passing them on. containers_ gives the nesting depth, keys_ holds a set of seen keys for
 * each open object, and field_ remembers the outermost key for messages. A refusal returns false,
 * which ends the parse with the reason in why_.
 */
#include "tools/kvxcam/StrictJson.h"

#include <set>
#include <vector>

using nlohmann::json;

namespace {

// The DOM parser's events, checked on the way: the keys of each open object, and the field of
// the outermost object the parser is in.
class StrictSax {
 public:
  explicit StrictSax(json* value) : dom_(*value, false) {}

  bool null() { return Leave(dom_.null()); }
  bool boolean(bool v) { return Leave(dom_.boolean(v)); }
  bool number_integer(json::number_integer_t v) { return Leave(dom_.number_integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return Leave(dom_.number_unsigned(v)); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return Leave(dom_.number_float(v, s));
  }
  bool string(json::string_t& v) { return Leave(dom_.string(v)); }
  bool binary(json::binary_t& v) { return Leave(dom_.binary(v)); }
  bool start_object(std::size_t n) {
    containers_.push_back(true);
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    // Each object has its own set: {"a":{"b":1},"b":2} passes, while {"a":{"b":1,"b":2}} is
    // refused with "a" named as the field.
    if (!keys_.back().insert(k).second) {
      why_ = "the key \"" + k + "\" is given twice" + Where();
      return false;
    }
    if (containers_.size() == 1) field_ = k;
    return dom_.key(k);
  }
  bool end_object() {
    // Popped before Leave, which must see the depth outside the object that just ended.
    keys_.pop_back();
    containers_.pop_back();
    return Leave(dom_.end_object());
  }
  bool start_array(std::size_t n) {
    containers_.push_back(false);
    return dom_.start_array(n);
  }
  bool end_array() {
    containers_.pop_back();
    return Leave(dom_.end_array());
  }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) {
    if (e.id == 406) {  // a number out of range
      why_ = (field_.empty() ? std::string("the body") : "\"" + field_ + "\"") + " holds " + token +
             ", a number too large";
    } else {
      why_ = std::string("the body is not JSON (") + e.what() + ")";
    }
    return false;
  }

  const std::string& why() const { return why_; }

 private:
  // A value ended; back at the outermost object, its field is done.
  bool Leave(bool ok) {
    // Size 1 means the value that ended lay directly in the outermost container; deeper values
    // leave the field set, so later errors can still name it.
    if (containers_.size() == 1) field_.clear();
    return ok;
  }
  std::string Where() const {
    return containers_.size() > 1 && !field_.empty() ? " in \"" + field_ + "\"" : "";
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<bool> containers_;  // true for an object
  std::vector<std::set<std::string>> keys_;
  std::string field_;
  std::string why_;
};

}  // namespace

// `value` is written only on success, so a refused body leaves the caller's object as it was;
// `why` is written only on failure.
bool ParseStrictJson(const std::string& text, json* value, std::string* why) {
  json parsed;
  StrictSax sax(&parsed);
  if (!json::sax_parse(text, &sax) || parsed.is_discarded()) {
    *why = sax.why().empty() ? "the body is not JSON" : sax.why();
    return false;
  }
  *value = std::move(parsed);
  return true;
}

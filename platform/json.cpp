#include "ferry/platform/json.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace ferry::platform {

std::string DumpJson(const Json& value, bool indented) {
  return value.dump(indented ? 4 : -1, ' ', false, Json::error_handler_t::replace);
}

namespace {

struct TooDeep {};

// Builds the value as the plain parser does and refuses containers nested too deep as they
// open. (The parser's own callback form would do, but it looks through the whole enclosing
// container each time one closes: quadratic in a list of thousands of objects.) Strings move out
// of the parser's buffer into the value: a string of megabytes (an answer's content) is not
// held twice.
class DepthBoundBuilder {
 public:
  DepthBoundBuilder(Json& result, int maxDepth) : root_(result), maxDepth_(maxDepth) {}

  bool null() { return Place(nullptr); }
  bool boolean(bool v) { return Place(v); }
  bool number_integer(Json::number_integer_t v) { return Place(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Place(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Place(v); }
  bool string(Json::string_t& v) { return Place(std::move(v)); }
  bool binary(Json::binary_t& v) { return Place(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    Open();
    Place(Json::object());
    open_.push_back(last_);
    return true;
  }
  bool key(Json::string_t& k) {
    member_ = &(*open_.back())[std::move(k)];  // a key given twice keeps its last value
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) {
    Open();
    Place(Json::array());
    open_.push_back(last_);
    return true;
  }
  bool end_array() { return Close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  void Open() {
    if (static_cast<int>(open_.size()) + 1 > maxDepth_) throw TooDeep{};
  }
  bool Close() {
    open_.pop_back();
    return true;
  }
  template <class V>
  bool Place(V&& v) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(v));
      last_ = &root_;
    } else if (open_.back()->is_array()) {
      last_ = &open_.back()->emplace_back(std::forward<V>(v));
    } else {
      *member_ = Json(std::forward<V>(v));
      last_ = member_;
    }
    return true;
  }

  Json& root_;
  int maxDepth_;
  std::vector<Json*> open_;  // the containers being read, innermost last
  Json* member_ = nullptr;   // of the object being read, where its next value goes
  Json* last_ = nullptr;     // the value placed last
};

// The depth bound of DepthBoundBuilder, plus the sink's lists: their elements are built one at a
// time by a builder of their own and handed over, and the list itself is left empty.
class ListSinkBuilder {
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  ListSinkBuilder(Json& result, JsonListSink& sink, int maxDepth) : outer_(result, true), sink_(sink), maxDepth_(maxDepth) {}

  bool null() { return Scalar(nullptr, [](Dom& d) { return d.null(); }); }
  bool boolean(bool v) { return Scalar(v, [v](Dom& d) { return d.boolean(v); }); }
  bool number_integer(Json::number_integer_t v) { return Scalar(v, [v](Dom& d) { return d.number_integer(v); }); }
  bool number_unsigned(Json::number_unsigned_t v) { return Scalar(v, [v](Dom& d) { return d.number_unsigned(v); }); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return Scalar(v, [v, &s](Dom& d) { return d.number_float(v, s); });
  }
  bool string(Json::string_t& v) { return Scalar(v, [&v](Dom& d) { return d.string(v); }); }
  bool binary(Json::binary_t& v) { return Scalar(Json::binary(v), [&v](Dom& d) { return d.binary(v); }); }
  bool key(Json::string_t& k) {
    levels_.back().key = k;
    return Target().key(k);
  }

  bool start_object(std::size_t size) { return Open(false, [size](Dom& d) { return d.start_object(size); }); }
  bool start_array(std::size_t size) { return Open(true, [size](Dom& d) { return d.start_array(size); }); }
  bool end_object() { return Close([](Dom& d) { return d.end_object(); }); }
  bool end_array() { return Close([](Dom& d) { return d.end_array(); }); }

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    return outer_.parse_error(position, token, e);
  }

 private:
  struct Level {
    bool list;
    bool streams = false;  // a sink's list: its elements are built apart
    std::string key;       // of the member being read, in an object
    std::size_t next = 0;  // index of the next element, in a list
  };

  Dom& Target() { return element_ ? *element_ : outer_; }

  // The path of the value about to start in the innermost open container.
  std::vector<JsonStep> PathOfNext() const {
    std::vector<JsonStep> path;
    for (std::size_t i = 1; i <= levels_.size(); ++i) {
      const Level& parent = levels_[i - 1];
      bool last = i == levels_.size();
      if (parent.list) path.push_back({{}, last ? parent.next : parent.next - 1, true});
      else path.push_back({parent.key, 0, false});
    }
    return path;
  }

  // True when the value about to start is an element of a sink's list.
  bool StartsElement() const { return !element_ && !levels_.empty() && levels_.back().streams; }

  void HandOver(Json&& value) {
    std::vector<JsonStep> path = PathOfNext();
    ++levels_.back().next;
    sink_.Element(path, std::move(value));
  }

  template <class V, class Event>
  bool Scalar(V&& value, Event event) {
    if (StartsElement()) {
      HandOver(Json(std::forward<V>(value)));
      return true;
    }
    if (!levels_.empty() && levels_.back().list) ++levels_.back().next;
    return event(Target());
  }

  template <class Event>
  bool Open(bool list, Event event) {
    if (static_cast<int>(levels_.size()) + 1 > maxDepth_) throw TooDeep{};
    if (StartsElement()) {
      elementValue_ = Json();
      element_ = std::make_unique<Dom>(elementValue_, true);
      elementDepth_ = levels_.size();
    }
    bool streams = list && !element_ && sink_.Streams(PathOfNext());
    if (!levels_.empty() && levels_.back().list && !(element_ && elementDepth_ == levels_.size())) ++levels_.back().next;
    levels_.push_back(Level{list, streams, {}, 0});
    return event(Target());
  }

  template <class Event>
  bool Close(Event event) {
    levels_.pop_back();
    bool ok = event(Target());
    if (element_ && levels_.size() == elementDepth_) {
      element_.reset();
      HandOver(std::move(elementValue_));
    }
    return ok;
  }

  Dom outer_;
  JsonListSink& sink_;
  int maxDepth_;
  std::vector<Level> levels_;
  std::unique_ptr<Dom> element_;  // builds the element of a sink's list being read
  Json elementValue_;
  std::size_t elementDepth_ = 0;  // levels open outside the element
};

Error Unparsed(std::string text, int64_t rawCode = 0) {
  return Error::Of(ErrorCategory::Parse, ParseCode::Syntax, std::move(text), rawCode);
}

template <class Builder>
Result<Json> Parse(std::string_view text, int maxDepth, Json& result, Builder& builder) {
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Unparsed("not JSON");
    return std::move(result);
  } catch (const TooDeep&) {
    return Unparsed("nested deeper than " + std::to_string(maxDepth) + " levels");
  } catch (const Json::exception& e) {
    return Unparsed(e.what(), e.id);
  } catch (const std::exception& e) {
    return Unparsed(e.what());
  }
}

bool Plain(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
}

}  // namespace

Result<Json> ParseJson(std::string_view text, JsonListSink& sink, int maxDepth) {
  Json result;
  ListSinkBuilder builder(result, sink, maxDepth);
  return Parse(text, maxDepth, result, builder);
}

void JsonWriter::NewLine(std::size_t depth) {
  Put('\n');
  for (std::size_t i = 0; i < depth; ++i) Put("    ");
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) Put(',');
  hasItems_.back() = true;
  if (indented_) NewLine(hasItems_.size());
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  Put(bracket);
  hasItems_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  bool any = hasItems_.back();
  hasItems_.pop_back();
  if (any && indented_) NewLine(hasItems_.size());
  Put(bracket);
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Escaped(key);
  Put(indented_ ? ": " : ":");
  afterKey_ = true;
}

void JsonWriter::String(std::string_view value) {
  BeforeValue();
  Escaped(value);
}

void JsonWriter::Integer(int64_t value) {
  BeforeValue();
  Put(std::to_string(value));
}

void JsonWriter::BeginString() {
  BeforeValue();
  Put('"');
}

void JsonWriter::PutInString(std::string_view s) {
  // What DumpJson does to valid UTF-8: the two marks and the control characters escaped, every
  // other byte as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  size_t plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    Put(s.substr(plain, i - plain));
    plain = i + 1;
    switch (u) {
      case '"': Put("\\\""); break;
      case '\\': Put("\\\\"); break;
      case '\b': Put("\\b"); break;
      case '\f': Put("\\f"); break;
      case '\n': Put("\\n"); break;
      case '\r': Put("\\r"); break;
      case '\t': Put("\\t"); break;
      default: {
        const char code[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
        Put(std::string_view(code, sizeof code));
      }
    }
  }
  Put(s.substr(plain));
}

void JsonWriter::Escaped(std::string_view s) {
  if (Plain(s)) {
    Put('"');
    Put(s);
    Put('"');
  } else {
    // Escapes and invalid UTF-8 exactly as DumpJson treats them.
    Put(DumpJson(Json(std::string(s))));
  }
}

Result<Json> ParseJson(std::string_view text, int maxDepth) {
  Json result;
  DepthBoundBuilder builder(result, maxDepth);
  return Parse(text, maxDepth, result, builder);
}

const Json* FindKeyIgnoreCase(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &it.value();
  }
  return nullptr;
}

}  // namespace ferry::platform

// Operators, filters, tests and methods of the chat-template language, with Python's semantics.
#include "core/llm/JinjaBuiltins.hpp"

#include "core/foundation/CheckedArithmetic.hpp"
#include "core/llm/JinjaText.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>

namespace lv::jinja {

namespace {

// Raises the template error with its line appended. Being noreturn, it can end a function that
// returns a value, as in asSequence and applyFilter, with no return after it.
[[noreturn]] void fail(int line, const std::string &message) {
  throw TemplateError(message + " (line " + std::to_string(line) + ")");
}

// An integer result the template's numbers chose; past 64 bits it is refused rather than wrapped.
std::int64_t integerResult(std::optional<std::int64_t> result, int line) {
  if (!result)
    fail(line, std::string(kTemplateIntegerRangeText));
  return *result;
}

// str.strip(chars): none or an undefined value means white space.
std::string stripped(const std::string &text, const Value &chars, bool left, bool right) {
  RenderBudget::spendScanned(text.size());
  // A set's characters of more than a byte are sorted: n log n comparisons, n at most its bytes
  // past ASCII.
  if (chars.isString()) {
    const std::string &set = chars.asString();
    RenderBudget::spendScanned(set.size());
    // Counts the bytes with the high bit set, which are those of characters past ASCII. Six of
    // them cost 6 * bit_width(6) = 18 items; a pure ASCII set costs none.
    const auto wide = static_cast<std::size_t>(std::count_if(set.begin(), set.end(), [](char c) { return (c & 0x80) != 0; }));
    RenderBudget::spendItems(wide * static_cast<std::size_t>(std::bit_width(wide)));
  }
  return stripText(text, chars.isString() ? &chars.asString() : nullptr, left, right);
}

// Texts built piece by piece are checked as they grow, before the piece that would pass the cap.
void checkTextGrowth(const std::string &text) {
  if (text.size() > kMaxTemplateTextBytes)
    throw TemplateError(std::string(kTemplateTextLengthText) + ".");
}

// text.find(needle, from), its reading counted: up to the match and through it, or to the end. It
// reads a megabyte at a time (windows overlapping by the needle), so a cancel or a spent budget
// stops a long search part way.
std::size_t searchText(const std::string &text, const std::string &needle, std::size_t from) {
  constexpr std::size_t kWindowBytes = std::size_t{1} << 20;
  // A start past the end must leave here: `end` is capped at the text's size, so `end - at` below
  // would wrap around.
  if (from > text.size())
    return std::string::npos;
  // The stride is at least the needle's length, so a window is at most two strides long and the
  // overlaps cannot come to dominate the reading.
  const std::size_t stride = std::max(kWindowBytes, needle.size());
  for (std::size_t at = from;; at += stride) {
    // Each window reaches one needle past the next window's start, so a match across the boundary
    // lies whole in one of them. With a 4-byte needle and a start of 0, the first window ends at
    // 1048580, and a match at 1048574 ends at 1048578, inside it.
    const std::size_t end = std::min(text.size(), at + stride + needle.size());
    const std::size_t found = findText(std::string_view(text).substr(0, end), needle, at);
    // A match is charged through its last byte, a miss to the window's end, and the needle's
    // length comes on top. A 3-byte needle found at offset 10 of the first window from 0 costs 13
    // + 3 = 16.
    const std::size_t read = (found == std::string::npos ? end : std::min(end, found + needle.size())) - at;
    RenderBudget::spendScanned(read + needle.size());
    if (found != std::string::npos || end == text.size())
      return found;
  }
}

// Splits and replacements make a value or a piece for each match: a list of pieces past the list
// cap is refused as it grows, before its values fill the memory.
void checkPieceCount(std::size_t count) {
  if (count > kMaxTemplateItems)
    throw TemplateError(std::string(kTemplateListLengthText) + ".");
}

// Lowers the text byte by byte. The cast to unsigned char is required: tolower is undefined for
// the negative values that bytes past ASCII have where char is signed.
std::string lowerText(std::string text) {
  RenderBudget::spendScanned(text.size());
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The upper-case twin of lowerText, charged the same way and with the same need for the cast.
std::string upperText(std::string text) {
  RenderBudget::spendScanned(text.size());
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Raises a letter that follows a non-letter and lowers the others, so digits and apostrophes also
// start a word, as in Python's title(): "it's 3rd" becomes "It'S 3Rd".
std::string titleText(std::string text) {
  RenderBudget::spendScanned(text.size());
  bool atWordStart = true;
  for (char &c : text) {
    const bool isAlpha = std::isalpha(static_cast<unsigned char>(c)) != 0;
    c = static_cast<char>(atWordStart ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    atWordStart = !isAlpha;
  }
  return text;
}

// Cuts the text at white space when the separator is not a string, else at each occurrence of the
// separator. A negative maxSplit sets no limit; otherwise the rest stays whole after that many
// cuts: "a,b,c" cut once at "," gives "a" and "b,c".
Array splitText(const std::string &text, const Value &separator, std::int64_t maxSplit) {
  Array parts;
  if (!separator.isString()) {
    RenderBudget::spendScanned(text.size());
    // Split no further than the list cap: a piece past it is refused whatever it holds.
    const auto cap = static_cast<std::int64_t>(kMaxTemplateItems);
    std::vector<std::string> pieces = splitOnWhiteSpace(text, maxSplit >= 0 && maxSplit < cap ? maxSplit : cap);
    checkPieceCount(pieces.size());
    for (std::string &part : pieces)
      parts.push_back(Value::string(std::move(part)));
    return parts;
  }
  const std::string &sep = separator.asString();
  // Python refuses this as well. An empty separator would also leave `pos` where it is after a
  // match, so the loop below would not move on.
  if (sep.empty())
    throw TemplateError("empty separator");
  std::size_t pos = 0;
  while (true) {
    checkPieceCount(parts.size() + 1);
    // Once maxSplit pieces exist the search is skipped and the tail becomes the last piece. A
    // maxSplit of 0 therefore returns the whole text as one piece.
    const std::size_t found =
        maxSplit >= 0 && static_cast<std::int64_t>(parts.size()) == maxSplit ? std::string::npos : searchText(text, sep, pos);
    if (found == std::string::npos) {
      // When the text ends in the separator, `pos` equals its size and substr gives an empty last
      // piece: "a," splits into "a" and "".
      parts.push_back(Value::string(text.substr(pos)));
      return parts;
    }
    parts.push_back(Value::string(text.substr(pos, found - pos)));
    pos = found + sep.size();
  }
}

// Replaces matches from left to right, up to `count` of them, or all when `count` is negative. The
// search runs over the source and never over `out`, so replacing "a" with "aa" ends, and matches
// do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
std::string replaced(const std::string &text, const std::string &from, const std::string &to, std::int64_t count) {
  // An empty `from` would match without moving `pos` forward, so it must not reach the loop.
  if (from.empty())
    return text;
  std::string out;
  std::size_t pos = 0;
  std::int64_t done = 0;
  while (count < 0 || done < count) {
    const std::size_t found = searchText(text, from, pos);
    if (found == std::string::npos)
      break;
    RenderBudget::spendItems(1);
    // Charged before the append, so a spent budget stops the render before the text grows.
    RenderBudget::spendCopied(found - pos + to.size());
    out.append(text, pos, found - pos);
    out += to;
    checkTextGrowth(out);
    pos = found + from.size();
    ++done;
  }
  RenderBudget::spendCopied(text.size() - pos);
  out.append(text, pos);
  return out;
}

// Tests one affix or a list of them, of which one match is enough; an empty list matches nothing.
// An affix that is not a string is compared by its printed text.
bool affixMatches(const std::string &text, const Value &affix, bool atStart) {
  const auto one = [&](const Value &candidate) {
    RenderBudget::spendItems(1);
    // `printed` only holds the text of a candidate that is not a string. It has to outlive
    // `piece`, which refers either to it or to the candidate's own text without a copy.
    const std::string printed = candidate.isString() ? std::string() : candidate.str();
    const std::string &piece = candidate.isString() ? candidate.asString() : printed;
    RenderBudget::spendCopied(std::min(piece.size(), text.size()));
    return atStart ? text.starts_with(piece) : text.ends_with(piece);
  };
  if (affix.kind() == Value::Kind::array)
    return std::any_of(affix.asArray().begin(), affix.asArray().end(), one);
  return one(affix);
}

// The items' texts with `separator` between them (or their `attribute`'s, where given), checked as
// the text grows.
std::string joinedText(const Array &items, const std::string &separator, const std::string *attribute);

// A method of a text holds the text's value: binding one never copies the text.
Value stringMethod(const Value &value, const std::string &name) {
  // Wraps a body taking (text, arguments) as a callable value. The value is captured by value, so
  // the method stays usable after the expression that produced it is gone.
  const auto method = [value](auto body) {
    return Value::function([value, body](Arguments &a) { return body(value.asString(), a); });
  };
  if (name == "strip" || name == "lstrip" || name == "rstrip") {
    const bool left = name != "rstrip";
    const bool right = name != "lstrip";
    return method([left, right](const std::string &text, Arguments &a) {
      return Value::string(stripped(text, a.get(0, "chars"), left, right));
    });
  }
  if (name == "startswith" || name == "endswith") {
    const bool atStart = name == "startswith";
    return method([atStart](const std::string &text, Arguments &a) {
      return Value::boolean(affixMatches(text, a.get(0, "prefix"), atStart));
    });
  }
  if (name == "split") {
    return method([](const std::string &text, Arguments &a) {
      // A missing or non-numeric maxsplit turns into -1, which splitText reads as no limit.
      const Value max = a.get(1, "maxsplit");
      return Value::array(splitText(text, a.get(0, "sep"), max.isNumeric() ? max.asInteger() : -1));
    });
  }
  if (name == "upper")
    return method([](const std::string &text, Arguments &) { return Value::string(upperText(text)); });
  if (name == "lower")
    return method([](const std::string &text, Arguments &) { return Value::string(lowerText(text)); });
  if (name == "title")
    return method([](const std::string &text, Arguments &) { return Value::string(titleText(text)); });
  if (name == "capitalize")
    return method([](const std::string &text, Arguments &) {
      // The whole text is lowered before its first byte is raised, so "hELLO" becomes "Hello". An
      // empty text has no first byte to touch.
      std::string out = lowerText(text);
      if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
      return Value::string(out);
    });
  if (name == "replace")
    return method([](const std::string &text, Arguments &a) {
      const Value count = a.get(2, "count");
      return Value::string(replaced(text, a.get(0, "old").str(), a.get(1, "new").str(), count.isNumeric() ? count.asInteger() : -1));
    });
  if (name == "find")
    return method([](const std::string &text, Arguments &a) {
      const std::size_t found = searchText(text, a.get(0, "sub").str(), 0);
      return Value::integer(found == std::string::npos ? -1 : static_cast<std::int64_t>(found));
    });
  if (name == "join")
    return method([](const std::string &text, Arguments &a) {
      // The text the method is called on is the separator and the argument holds the items.
      // Anything but a list joins to an empty text.
      const Value items = a.get(0, "iterable");
      if (items.kind() != Value::Kind::array)
        return Value::string(std::string());
      return Value::string(joinedText(items.asArray(), text, nullptr));
    });
  // The undefined value means there is no such method. attributeOf hands it to the template, where
  // it reads like any missing attribute.
  return {};
}

// Counts a negative index from the end. The result may still be out of range, as -5 with size 3
// gives -2, so callers check or clamp it.
std::int64_t normalizedIndex(std::int64_t index, std::int64_t size) { return index < 0 ? index + size : index; }

// The items a filter walks, copied: a list's values, a text's characters, a dict's keys.
Array asSequence(const Value &value, int line) {
  if (value.kind() == Value::Kind::array) {
    // Charged before the list is copied, since the copy's cost grows with its length.
    RenderBudget::spendItems(value.asArray().size());
    return value.asArray();
  }
  if (value.isString())
    return characterValues(value.asString());
  if (value.kind() == Value::Kind::object) {
    Array keys;
    for (const auto &[key, field] : value.asObject())
      keys.push_back(Value::string(key));
    return keys;
  }
  // An undefined value walks as an empty list. None, numbers, booleans and functions fall through
  // to the error.
  if (value.isUndefined())
    return {};
  fail(line, "Value is not iterable");
}

// Turns a mapping into a list of [key, value] lists in the mapping's own order. Both the items()
// method and the items filter end here.
Value itemsOf(const Value &object) {
  Array pairs;
  for (const auto &[key, value] : object.asObject())
    pairs.push_back(Value::array({Value::string(key), value}));
  return Value::array(std::move(pairs));
}

// Returns the named mapping method bound to its own Value of the mapping, or the undefined value
// for other names. attributeOf relies on that to go on to the mapping's fields, so a name added
// here hides a key of the same name in dotted access.
Value dictMethod(const Value &object, const std::string &name) {
  if (name == "items")
    return Value::function([object](Arguments &) { return itemsOf(object); });
  if (name == "keys")
    return Value::function([object](Arguments &) {
      Array keys;
      for (const auto &[key, value] : object.asObject())
        keys.push_back(Value::string(key));
      return Value::array(std::move(keys));
    });
  if (name == "values")
    return Value::function([object](Arguments &) {
      Array values;
      for (const auto &[key, value] : object.asObject())
        values.push_back(value);
      return Value::array(std::move(values));
    });
  if (name == "get")
    return Value::function([object](Arguments &a) {
      // The key is looked up by its printed text, so get(1) finds the field "1". A missing field
      // gives the default, or none when no default was passed, as in Python.
      const Value found = object.field(a.get(0, "key").str());
      if (!found.isUndefined())
        return found;
      const Value fallback = a.get(1, "default");
      return fallback.isUndefined() ? Value::none() : fallback;
    });
  // Values never change in place, so the mapping itself is its copy.
  if (name == "copy")
    return Value::function([object](Arguments &) { return object; });
  if (name == "fromkeys")
    return Value::function([](Arguments &a) {
      // The mapping the method is called on plays no part. The printed items of the first argument
      // become the keys and share one value, none when it is left out.
      const Value value = a.get(1, "value");
      Object fields;
      for (const Value &key : asSequence(a.get(0, "iterable"), 0))
        fields.emplace_back(key.str(), value.isUndefined() ? Value::none() : value);
      return Value::object(std::move(fields));
    });
  return {};
}

// A mapping's own attributes in the reference engine's sandbox: the methods that change it, and the
// double-underscore names, are there but refused, so they read as undefined rather than as keys.
bool isRefusedMappingAttribute(const std::string &name) {
  static const std::set<std::string> refused{
      "update", "pop", "popitem", "clear", "setdefault", "__class__", "__class_getitem__", "__contains__",
      "__delattr__", "__delitem__", "__dir__", "__doc__", "__eq__", "__format__", "__ge__", "__getattribute__",
      "__getitem__", "__getstate__", "__gt__", "__hash__", "__init__", "__init_subclass__", "__ior__", "__iter__",
      "__le__", "__len__", "__lt__", "__ne__", "__new__", "__or__", "__reduce__", "__reduce_ex__", "__repr__",
      "__reversed__", "__ror__", "__setattr__", "__setitem__", "__sizeof__", "__str__", "__subclasshook__"};
  return refused.contains(name);
}

// Runs a named test for select/reject; no name means truthiness.
bool passes(const Value &item, Arguments &args, std::size_t testIndex, int line) {
  // `testIndex` is where the test's name stands among the filter's arguments: 0 for select and
  // reject, 1 after the attribute name of selectattr and rejectattr.
  if (testIndex >= args.positional.size())
    return item.truthy();
  Arguments testArgs;
  // What follows the name belongs to the test. For selectattr("role", "equalto", "user") the index
  // is 1, the test is "equalto" and its only argument is "user".
  testArgs.positional.assign(args.positional.begin() + static_cast<std::ptrdiff_t>(testIndex) + 1, args.positional.end());
  return applyTest(args.positional[testIndex].str(), item, testArgs, line);
}

} // namespace

// Subtracts from zero with a check, because the lowest 64-bit integer has no positive counterpart:
// negating -2^63 is refused, not wrapped.
std::int64_t negatedInteger(std::int64_t value, int line) { return integerResult(checkedSubtract<std::int64_t>(0, value), line); }

// Resolves `object.name`. Mappings offer methods before fields, texts offer methods only, and
// other kinds give the undefined value instead of an error, so a template can test for an
// attribute that is not there.
Value attributeOf(const Value &object, const std::string &name) {
  switch (object.kind()) {
  case Value::Kind::object: {
    // Like Python's getattr before the item: `schema.items` is the method even where a JSON schema
    // has an "items" key (a tool template reads the key with `schema["items"]`).
    if (object.isNamespace())
      return object.field(name);
    // Checked after the namespace case, so a namespace may have a field called "update" while a
    // plain mapping's "update" key is out of reach through the dot.
    if (isRefusedMappingAttribute(name))
      return {};
    const Value method = dictMethod(object, name);
    return method.isUndefined() ? object.field(name) : method;
  }
  case Value::Kind::string:
    return stringMethod(object, name);
  default:
    return {};
  }
}

// Resolves `object[key]`: fields by string key, list items and characters by number. A wrong kind
// of key, an index out of range or an object that cannot be indexed gives the undefined value,
// never an error.
Value subscriptOf(const Value &object, const Value &key) {
  if (object.kind() == Value::Kind::object) {
    if (!key.isString())
      return {};
    // The item first; a missing one falls back to the attribute, as the reference does.
    const Value field = object.field(key.asString());
    // Order matters here: the refused names stop before dictMethod but after the field was read,
    // so `m["update"]` still returns a key of that name although `m.update` does not.
    if (!field.isUndefined() || object.isNamespace() || isRefusedMappingAttribute(key.asString()))
      return field;
    return dictMethod(object, key.asString());
  }
  if (object.kind() == Value::Kind::array || object.isString()) {
    if (!key.isNumeric())
      return object.isString() ? Value() : attributeOf(object, key.str());
    // A text is walked to its character, from the start: only an index from the end needs its length.
    if (object.isString()) {
      const std::string &text = object.asString();
      std::int64_t index = key.asInteger();
      if (index < 0) {
        RenderBudget::spendScanned(text.size());
        // Indices count characters, not bytes. In "añb" index -1 becomes 2, the third character,
        // although the text has four bytes. An index still negative lies before the first
        // character.
        index = normalizedIndex(index, static_cast<std::int64_t>(utf8Length(text)));
        if (index < 0)
          return {};
      }
      const std::size_t at = utf8Advance(text, 0, static_cast<std::size_t>(index));
      RenderBudget::spendScanned(at);
      // An offset that has reached the end means the index is past the last character. This also
      // covers an empty text.
      if (at >= text.size())
        return {};
      return Value::string(text.substr(at, utf8Advance(text, at, 1) - at));
    }
    const Array &items = object.asArray();
    // With three items, -1 becomes 2 and finds the last one, while -4 becomes -1 and is undefined.
    const std::int64_t index = normalizedIndex(key.asInteger(), static_cast<std::int64_t>(items.size()));
    if (index < 0 || index >= static_cast<std::int64_t>(items.size()))
      return {};
    return items[static_cast<std::size_t>(index)];
  }
  return {};
}

namespace {

// What filters that name an attribute read (map, selectattr, join): the item first, as the reference's
// attribute getter does.
Value itemOrAttribute(const Value &object, const std::string &name) { return subscriptOf(object, Value::string(name)); }

// Appends the items in order with the separator before each one but the first: [1, "a"] with "-"
// gives "1-a". The size is checked after each separator and each item, so a long list fails soon
// after the cap is passed, not at the end.
std::string joinedText(const Array &items, const std::string &separator, const std::string *attribute) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    RenderBudget::spendItems(1);
    if (i > 0) {
      RenderBudget::spendCopied(separator.size());
      out += separator;
      checkTextGrowth(out);
    }
    // With an attribute, the item's field or attribute of that name is joined in place of the item
    // itself.
    const Value item = attribute ? itemOrAttribute(items[i], *attribute) : items[i];
    if (item.isString()) {
      RenderBudget::spendCopied(item.asString().size());
      out += item.asString();
    } else {
      RenderBudget::spend(1);
      out += item.str();
    }
    checkTextGrowth(out);
  }
  return out;
}

} // namespace

// Cuts a list or text by Python's slice rules. A text with step 1 is copied as one run of bytes,
// at once when neither bound counts from the end. Lists, and texts with another step, are picked
// item by item in the loop at the bottom.
Value sliceOf(const Value &object, const Value &start, const Value &stop, const Value &step, int line) {
  if (object.kind() != Value::Kind::array && !object.isString())
    fail(line, "Value cannot be sliced");
  // A step that was left out is not numeric and counts as 1.
  const std::int64_t stride = step.isNumeric() ? step.asInteger() : 1;
  // With no index from the end and no step, a text is walked only as far as the slice reaches.
  const auto fromStart = [](const Value &part) { return !part.isNumeric() || part.asInteger() >= 0; };
  if (object.isString() && stride == 1 && fromStart(start) && fromStart(stop)) {
    const std::string &text = object.asString();
    const std::int64_t low = start.isNumeric() ? start.asInteger() : 0;
    // Character counts turn into byte offsets here. For "héllo" sliced 1 to 3, `from` is byte 1
    // and `to` is byte 4, since "é" takes two bytes; the result is "él".
    const std::size_t from = utf8Advance(text, 0, static_cast<std::size_t>(low));
    std::size_t to = text.size();
    // A stop at or before the start must give an empty text. Setting `to` to `from` also keeps the
    // unsigned `to - from` from wrapping.
    if (stop.isNumeric())
      to = stop.asInteger() <= low ? from : utf8Advance(text, from, static_cast<std::size_t>(stop.asInteger() - low));
    RenderBudget::spendScanned(stop.isNumeric() ? to : from);
    return Value::string(text.substr(from, to - from));
  }
  // Otherwise by the offsets of its code points (a plain run is one copy): a second pass.
  const std::string &whole = object.asString();
  std::vector<std::size_t> starts;
  if (object.isString()) {
    RenderBudget::spendScanned(whole.size());
    if (stride != 1) {
      RenderBudget::spendScanned(whole.size());
      // Only a step other than 1 needs the byte offset of each character. With them the loop can
      // jump to a character without walking the text again.
      starts = utf8Starts(whole);
    }
  }
  // The size is in items for a list and in characters for a text, the unit the bounds are given
  // in.
  const auto size = static_cast<std::int64_t>(!object.isString() ? object.asArray().size()
                                              : stride != 1      ? starts.size()
                                                                 : utf8Length(whole));
  // Must be refused before the loop, whose index would otherwise stand still.
  if (stride == 0)
    fail(line, "slice step cannot be zero");
  // Brings a bound into the range its direction allows: 0 to size going forward, -1 to size - 1
  // going backward, where -1 stands for the place before the first item. With size 5 a bound of 9
  // becomes 5 forward and 4 backward.
  const auto bound = [&](const Value &part, std::int64_t fallback) {
    if (!part.isNumeric())
      return fallback;
    std::int64_t index = normalizedIndex(part.asInteger(), size);
    if (stride > 0)
      return std::clamp<std::int64_t>(index, 0, size);
    return std::clamp<std::int64_t>(index, -1, size - 1);
  };
  // The defaults cover the whole sequence in the step's direction. The backward stop of -1 comes
  // back as it is, not counted from the end, so "abc" with step -1 visits 2, 1 and 0 and gives
  // "cba".
  const std::int64_t first = bound(start, stride > 0 ? 0 : size - 1);
  const std::int64_t last = bound(stop, stride > 0 ? size : -1);
  if (object.isString() && stride == 1) {
    // Leaves before `last - first` is cast to an unsigned count, where a negative difference would
    // turn huge.
    if (first >= last)
      return Value::string(std::string());
    const std::size_t from = utf8Advance(whole, 0, static_cast<std::size_t>(first));
    return Value::string(whole.substr(from, utf8Advance(whole, from, static_cast<std::size_t>(last - first)) - from));
  }
  const auto characterAt = [&](std::int64_t i) {
    const auto at = static_cast<std::size_t>(i);
    // A character ends where the next one starts; the last ends with the text.
    const std::size_t end = at + 1 < starts.size() ? starts[at + 1] : whole.size();
    return std::string_view(whole).substr(starts[at], end - starts[at]);
  };
  Array picked;
  std::string text;
  // A step from the template may carry the index past 64 bits, where it would wrap back into range.
  for (std::int64_t i = first; stride > 0 ? i < last : i > last;) {
    RenderBudget::spendItems(1);
    if (object.isString())
      text += characterAt(i);
    else
      picked.push_back(object.asArray()[static_cast<std::size_t>(i)]);
    if (!addTo(i, stride))
      break;
  }
  if (!object.isString())
    return Value::array(std::move(picked));
  return Value::string(std::move(text));
}

// Splits a text into one value per UTF-8 character, so "né" gives two values although it has three
// bytes.
Array characterValues(const std::string &text) {
  RenderBudget::spendScanned(text.size());
  const std::size_t count = utf8Length(text);
  // The characters are counted and charged first, so a text too long for the budget stops before
  // its values are built.
  RenderBudget::spend(count);
  Array characters;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = utf8Advance(text, i, 1);
    characters.push_back(Value::string(text.substr(i, next - i)));
    i = next;
  }
  return characters;
}

// The `in` operator and the "in" test. A text is searched for a text, a list for an equal value, a
// mapping for a key, and an undefined value contains nothing. Other kinds are an error.
bool contains(const Value &haystack, const Value &needle, int line) {
  switch (haystack.kind()) {
  case Value::Kind::string:
    if (!needle.isString())
      fail(line, "'in <string>' requires string as left operand");
    return searchText(haystack.asString(), needle.asString(), 0) != std::string::npos;
  case Value::Kind::array:
    return std::find(haystack.asArray().begin(), haystack.asArray().end(), needle) != haystack.asArray().end();
  case Value::Kind::object:
    // Field names are texts, so a needle of another kind is not found and is not converted.
    return needle.isString() && !haystack.field(needle.asString()).isUndefined();
  case Value::Kind::undefined:
    return false;
  default:
    fail(line, "Argument of 'in' is not iterable");
  }
}

// Orders two numbers or two texts as -1, 0 or 1. Mixed and other kinds are an error, so a template
// cannot compare "2" with 10 by accident.
int compareValues(const Value &left, const Value &right, int line) {
  if (left.isNumeric() && right.isNumeric()) {
    const double a = left.asNumber();
    const double b = right.asNumber();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  if (left.isString() && right.isString()) {
    RenderBudget::spendCopied(std::min(left.asString().size(), right.asString().size()));
    // compare() orders the bytes as unsigned, which for UTF-8 is the order of the code points, as
    // in Python. Only the sign of its result is defined, hence the reduction to -1, 0 or 1.
    const int order = left.asString().compare(right.asString());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  fail(line, "Values cannot be ordered");
}

// Applies a binary operator. Joining texts, joining lists and repeating a text are settled first;
// from there on both sides must be numeric.
Value arithmetic(const std::string &op, const Value &left, const Value &right, int line) {
  if (op == "+" && left.isString() && right.isString()) {
    // One markup side makes the result markup. The plain side is escaped on the way in, while the
    // markup side passes as it is, so nothing is escaped twice.
    if (left.isMarkup() || right.isMarkup()) {
      const auto side = [](const Value &v) {
        if (v.isMarkup())
          return v.asString();
        RenderBudget::spendScanned(v.asString().size());
        return escapeMarkup(v.asString());
      };
      return Value::markup(side(left) + side(right));
    }
    return Value::string(left.asString() + right.asString());
  }
  if (op == "+" && left.kind() == Value::Kind::array && right.kind() == Value::Kind::array) {
    // The joined list is a new value and both operands keep their items, so the copy is charged
    // for the two lengths together.
    RenderBudget::spendItems(left.asArray().size() + right.asArray().size());
    Array joined = left.asArray();
    joined.insert(joined.end(), right.asArray().begin(), right.asArray().end());
    return Value::array(std::move(joined));
  }
  if (op == "*" && left.isString() && right.kind() == Value::Kind::integer) {
    // An empty text repeated any number of times is empty: no loop of 2^63 turns to find that out.
    if (right.asInteger() <= 0 || left.asString().empty())
      return Value::string(std::string());
    // Dividing the cap avoids a product that could overflow. A count above the cap makes the
    // quotient 0, which refuses any text that is not empty.
    if (left.asString().size() > kMaxTemplateTextBytes / static_cast<std::uint64_t>(right.asInteger()))
      fail(line, std::string(kTemplateTextLengthText));
    // Doubled, then topped up: log2(count) appends rather than count of them.
    const std::size_t total = left.asString().size() * static_cast<std::size_t>(right.asInteger());
    std::string out = left.asString();
    out.reserve(total);
    // For "ab" times 5 the total is 10: the text grows from 2 to 4 to 8 bytes, 16 would be too
    // long, and the last 2 bytes are copied from its front.
    while (out.size() * 2 <= total)
      out.append(out);
    out.append(out, 0, total - out.size());
    return Value::string(std::move(out));
  }
  if (!left.isNumeric() || !right.isNumeric())
    fail(line, "Unsupported operand types for " + op);
  // The result stays an integer only when neither side is a floating-point number.
  const bool integral = left.kind() != Value::Kind::number && right.kind() != Value::Kind::number;
  const double a = left.asNumber();
  const double b = right.asNumber();
  if (op == "/") {
    if (b == 0)
      fail(line, "division by zero");
    // Plain division gives a floating-point number even for two integers, as in Python: 6 / 2 is
    // 3.0.
    return Value::number(a / b);
  }
  if (op == "//" || op == "%") {
    if (b == 0)
      fail(line, op == "%" ? "modulo by zero" : "division by zero");
    if (integral) {
      const std::int64_t x = left.asInteger();
      const std::int64_t y = right.asInteger();
      // The one quotient past 64 bits, and a division the processor traps on.
      if (y == -1)
        return Value::integer(op == "//" ? negatedInteger(x, line) : 0);
      // C++ rounds the quotient toward zero and Python rounds it down, so it drops by one when
      // there is a remainder and the signs differ. For -7 and 2 the quotient goes from -3 to -4,
      // and the remainder is -7 + 8 = 1, with the divisor's sign.
      std::int64_t quotient = x / y;
      if ((x % y != 0) && ((x < 0) != (y < 0)))
        --quotient;
      return Value::integer(op == "//" ? quotient : x - quotient * y);
    }
    // The same rule for floating point: -7.5 and 2 give -4 and a remainder of 0.5.
    const double floored = std::floor(a / b);
    return Value::number(op == "//" ? floored : a - floored * b);
  }
  if (op == "**") {
    // A negative exponent leaves the integers even for integer operands: 2 ** 10 is 1024, while 2
    // ** -1 is 0.5.
    if (integral && right.asInteger() >= 0) {
      const double power = std::round(std::pow(a, b));
      // Checked while still a double, because casting a value outside the 64-bit range is
      // undefined. The upper bound is exclusive, as 2^63 itself does not fit, and an infinite
      // power fails here too.
      if (!(power >= -0x1p63 && power < 0x1p63))
        fail(line, std::string(kTemplateIntegerRangeText));
      return Value::integer(static_cast<std::int64_t>(power));
    }
    return Value::number(std::pow(a, b));
  }
  if (integral) {
    // Whatever is neither "+" nor "-" is multiplied, here and in the last line, so a new operator
    // needs its own case above.
    const std::int64_t x = left.asInteger();
    const std::int64_t y = right.asInteger();
    return Value::integer(integerResult(op == "+"   ? checkedAdd(x, y)
                                        : op == "-" ? checkedSubtract(x, y)
                                                    : checkedMultiply(x, y),
                                        line));
  }
  return Value::number(op == "+" ? a + b : op == "-" ? a - b : a * b);
}

// Runs one filter, chosen by name from top to bottom. Several names have a branch for a particular
// kind of input before the general one, so the order of the branches counts. A name and input that
// no branch takes end in the error at the bottom.
Value applyFilter(const std::string &name, const Value &input, Arguments &args, int line) {
  if (name == "trim")
    return Value::string(stripped(input.str(), args.get(0, "chars"), true, true));
  if (name == "tojson") {
    const Value indent = args.get(0, "indent");
    // An indent wider than the text cap could only build a text past it; narrowing must not wrap.
    const std::int64_t width = indent.isNumeric() ? indent.asInteger() : -1;
    if (width > static_cast<std::int64_t>(kMaxTemplateTextBytes))
      fail(line, std::string(kTemplateTextLengthText));
    // A missing indent and any negative one are both handed on as -1.
    return Value::string(toJsonText(input, static_cast<int>(std::max<std::int64_t>(width, -1)), args.get(1, "sort_keys").truthy()));
  }
  // A text is counted in place: split into a value per character, a long message would cost far
  // more memory than the text itself.
  if ((name == "length" || name == "count") && input.isString()) {
    RenderBudget::spendScanned(input.asString().size());
    return Value::integer(static_cast<std::int64_t>(utf8Length(input.asString())));
  }
  if ((name == "length" || name == "count") && input.kind() == Value::Kind::array)
    return Value::integer(static_cast<std::int64_t>(input.asArray().size()));
  if ((name == "length" || name == "count") && input.kind() == Value::Kind::object)
    return Value::integer(static_cast<std::int64_t>(input.asObject().size()));
  // Texts, lists and mappings were answered above. An undefined value still has length 0 here, and
  // the remaining kinds fail in asSequence.
  if (name == "length" || name == "count")
    return Value::integer(static_cast<std::int64_t>(asSequence(input, line).size()));
  if (name == "list")
    return Value::array(asSequence(input, line));
  if (name == "string")
    return input.isMarkup() ? input : Value::string(input.str());
  if (name == "lower")
    return Value::string(lowerText(input.str()));
  if (name == "upper")
    return Value::string(upperText(input.str()));
  if (name == "title")
    return Value::string(titleText(input.str()));
  // Shares the method's code. The filter's arguments are passed on unshifted, because the method
  // reads them from the same positions: "old" at 0, "new" at 1 and "count" at 2 for replace.
  if (name == "capitalize" || name == "replace")
    return stringMethod(input.isString() ? input : Value::string(input.str()), name).asFunction()(args);
  // Marks the text as markup without changing it, so later escaping and joining with markup leave
  // it alone.
  if (name == "safe")
    return input.isMarkup() ? input : Value::markup(input.str());
  if ((name == "e" || name == "escape") && input.isMarkup())
    return input;
  if (name == "e" || name == "escape") {
    const std::string text = input.str();
    RenderBudget::spendScanned(text.size());
    // The result is markup, which the branch above returns untouched, so escaping twice equals
    // escaping once.
    return Value::markup(escapeMarkup(text));
  }
  if (name == "items") {
    // fail() never returns; the Value() after the comma only gives both arms of the conditional
    // the same type.
    if (input.kind() != Value::Kind::object)
      return input.isUndefined() ? Value::array() : (fail(line, "items filter needs a mapping"), Value());
    return itemsOf(input);
  }
  if (name == "join") {
    const Array items = asSequence(input, line);
    const Value attribute = args.get(1, "attribute");
    // Kept in a local because joinedText takes a pointer to it. A null pointer says that no
    // attribute was asked for, which differs from an empty name.
    const std::string attributeName = attribute.isUndefined() ? std::string() : attribute.str();
    return Value::string(joinedText(items, args.get(0, "d").str(), attribute.isUndefined() ? nullptr : &attributeName));
  }
  // A list answers directly, without the copy of all its items that asSequence would make.
  if ((name == "first" || name == "last") && input.kind() == Value::Kind::array) {
    const Array &items = input.asArray();
    if (items.empty())
      return {};
    return name == "first" ? items.front() : items.back();
  }
  if (name == "first" || name == "last") {
    // Here a text gives its first or last character and a mapping a key. Empty input gives the
    // undefined value, not an error, so `default` can follow.
    const Array items = asSequence(input, line);
    if (items.empty())
      return {};
    return name == "first" ? items.front() : items.back();
  }
  if (name == "reverse") {
    Array items = asSequence(input, line);
    std::reverse(items.begin(), items.end());
    // A text is reversed character by character and put together again, so its UTF-8 sequences
    // stay whole. A mapping gives the list of its keys in reverse.
    if (!input.isString())
      return Value::array(std::move(items));
    std::string text;
    for (const Value &c : items)
      text += c.asString();
    return Value::string(text);
  }
  if (name == "default" || name == "d") {
    const bool boolean = args.get(1, "boolean").truthy();
    // Normally only an undefined value is replaced. With `boolean` set, false values are too, so
    // an empty text gives way to the fallback.
    const bool useFallback = boolean ? !input.truthy() : input.isUndefined();
    if (!useFallback)
      return input;
    const Value fallback = args.get(0, "default_value");
    return fallback.isUndefined() ? Value::string("") : fallback;
  }
  // Like the reference, these give nothing for none, an undefined value or an empty input, before
  // looking at their arguments.
  const bool selecting = name == "select" || name == "reject" || name == "selectattr" || name == "rejectattr" || name == "map";
  if (selecting && !input.truthy())
    return Value::array();
  // Each item's test or filter is a step, whatever it keeps.
  if (name == "select" || name == "reject") {
    Array kept;
    for (const Value &item : asSequence(input, line)) {
      RenderBudget::spend(1);
      // One comparison serves both filters: select keeps the items whose test is true, reject
      // those whose test is false.
      if (passes(item, args, 0, line) == (name == "select"))
        kept.push_back(item);
    }
    return Value::array(std::move(kept));
  }
  if (name == "selectattr" || name == "rejectattr") {
    if (args.positional.empty())
      fail(line, name + " needs an attribute name");
    const std::string attribute = args.positional[0].str();
    Array kept;
    for (const Value &item : asSequence(input, line)) {
      RenderBudget::spend(1);
      // The test sees the attribute, but the item itself is kept. With the attribute name alone,
      // index 1 is past the arguments and passes() goes by truthiness.
      if (passes(itemOrAttribute(item, attribute), args, 1, line) == (name == "selectattr"))
        kept.push_back(item);
    }
    return Value::array(std::move(kept));
  }
  if (name == "map") {
    // The high position keeps an ordinary positional argument from being taken for the attribute:
    // the first one is the name of a filter, so `attribute` has to be given by name.
    const Value attribute = args.get(99, "attribute");
    Array mapped;
    for (const Value &item : asSequence(input, line)) {
      RenderBudget::spend(1);
      if (!attribute.isUndefined()) {
        mapped.push_back(itemOrAttribute(item, attribute.str()));
        continue;
      }
      if (args.positional.empty())
        fail(line, "map needs a filter or an attribute");
      // The arguments after the filter's name go to that filter. map("replace", "a", "b") calls
      // replace with "a" and "b" on each item, through this same function.
      Arguments rest;
      rest.positional.assign(args.positional.begin() + 1, args.positional.end());
      mapped.push_back(applyFilter(args.positional[0].str(), item, rest, line));
    }
    return Value::array(std::move(mapped));
  }
  // Like the reference, these need a value: an undefined one fails rather than reading as "".
  if ((name == "int" || name == "float" || name == "indent") && input.isUndefined())
    fail(line, name + " filter of an undefined value");
  if ((name == "int" || name == "float") && !input.isNumeric())
    RenderBudget::spendScanned(input.isString() ? input.asString().size() : 0);
  if (name == "int") {
    if (input.isNumeric())
      return Value::integer(input.asInteger());
    // stoll throws when the text does not begin with a number or the number passes 64 bits; both
    // give 0 and do not end the render.
    try {
      return Value::integer(std::stoll(input.str()));
    } catch (const std::exception &) {
      return Value::integer(0);
    }
  }
  if (name == "float") {
    if (input.isNumeric())
      return Value::number(input.asNumber());
    // Text that stod cannot read gives 0, in the same way.
    try {
      return Value::number(std::stod(input.str()));
    } catch (const std::exception &) {
      return Value::number(0);
    }
  }
  // The kind is preserved. The lowest integer has no positive counterpart, so it fails in
  // negatedInteger instead of overflowing.
  if (name == "abs" && input.isNumeric())
    return input.kind() == Value::Kind::number
               ? Value::number(std::fabs(input.asNumber()))
               : Value::integer(input.asInteger() < 0 ? negatedInteger(input.asInteger(), line) : input.asInteger());
  if (name == "indent") {
    const Value width = args.get(0, "width");
    // A text is used as the indentation itself. A number means that many spaces, held between 0
    // and 1024, and 4 when it is left out: -3 gives none and 5000 gives 1024.
    const std::string indentation = width.isString() ? width.asString()
                                    : std::string(static_cast<std::size_t>(std::clamp<std::int64_t>(
                                                      width.isUndefined() ? 4 : width.asInteger(), 0, 1024)),
                                                  ' ');
    const std::string text = input.str();
    RenderBudget::spendScanned(text.size());
    // The cap goes along so the indented text is limited while it is built; an empty result means
    // it would have been too long.
    std::optional<std::string> indented =
        indentText(text, indentation, args.get(1, "first").truthy(), args.get(2, "blank").truthy(), kMaxTemplateTextBytes);
    if (!indented)
      fail(line, std::string(kTemplateTextLengthText));
    return Value::string(std::move(*indented));
  }
  if (name == "unique") {
    // Keeps the first of equal items in their original order: [3, 1, 3] gives [3, 1]. Only
    // equality is needed, so items that cannot be ordered work as well.
    Array kept;
    for (const Value &item : asSequence(input, line))
      if (std::find(kept.begin(), kept.end(), item) == kept.end())
        kept.push_back(item);
    return Value::array(std::move(kept));
  }
  fail(line, "No filter named '" + name + "'");
}

namespace {

bool listedName(std::initializer_list<std::string_view> names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Must list the names applyFilter has branches for. A name only here passes this check and then
// fails when the filter runs; a name only there is reported as unsupported.
bool isSupportedFilter(const std::string &name) {
  return listedName({"trim", "tojson", "length", "count", "list", "string", "lower", "upper", "title", "capitalize", "replace",
                     "safe", "e", "escape", "items", "join", "first", "last", "reverse", "default", "d", "select", "reject",
                     "selectattr", "rejectattr", "map", "int", "float", "abs", "unique", "indent"},
                    name);
}

// The same agreement with the branches of applyTest, including the operator spellings "==" and
// "!=".
bool isSupportedTest(const std::string &name) {
  return listedName({"defined", "undefined", "none", "string", "mapping", "iterable", "sequence", "number", "integer", "float",
                     "boolean", "true", "false", "callable", "equalto", "eq", "==", "sameas", "ne", "!=", "gt", "lt", "ge", "le",
                     "odd", "even", "divisibleby", "in", "lower", "upper"},
                    name);
}

// Joins the names of stringMethod and dictMethod. It knows nothing of the receiver, so "upper"
// passes here even when it is called on a mapping.
bool isSupportedMethod(const std::string &name) {
  return listedName({"strip", "lstrip", "rstrip", "startswith", "endswith", "split", "upper", "lower", "title", "capitalize",
                     "replace", "find", "join", "items", "keys", "values", "get", "copy", "fromkeys"},
                    name);
}

bool isUnsupportedGlobal(const std::string &name) { return listedName({"lipsum", "cycler", "joiner"}, name); }

// Runs one test on `input`, the value left of `is`; a second operand comes from the arguments.
// Most kinds of input simply answer false, while ordering, parity and membership can fail with an
// error.
bool applyTest(const std::string &name, const Value &input, Arguments &args, int line) {
  using K = Value::Kind;
  if (name == "defined")
    return !input.isUndefined();
  if (name == "undefined")
    return input.isUndefined();
  if (name == "none")
    return input.isNone();
  if (name == "string")
    return input.isString();
  if (name == "mapping")
    return input.kind() == K::object;
  // The reference's undefined value iterates as empty and has a length of 0, and it may be called (to fail).
  if (name == "iterable" || name == "sequence")
    return input.kind() == K::array || input.kind() == K::object || input.isString() || input.isUndefined();
  if (name == "number")
    return input.kind() == K::integer || input.kind() == K::number;
  if (name == "integer")
    return input.kind() == K::integer;
  if (name == "float")
    return input.kind() == K::number;
  if (name == "boolean")
    return input.kind() == K::boolean;
  if (name == "true")
    return input.kind() == K::boolean && input.asBool();
  if (name == "false")
    return input.kind() == K::boolean && !input.asBool();
  if (name == "callable")
    return input.kind() == K::function || input.isUndefined();
  if (name == "equalto" || name == "eq" || name == "==" || name == "sameas")
    return input == args.get(0, "other");
  if (name == "ne" || name == "!=")
    return !(input == args.get(0, "other"));
  if (name == "gt" || name == "lt" || name == "ge" || name == "le") {
    // One comparison answers all four tests through its sign. Operands that compareValues cannot
    // order raise its error.
    const int order = compareValues(input, args.get(0, "other"), line);
    return name == "gt" ? order > 0 : name == "lt" ? order < 0 : name == "ge" ? order >= 0 : order <= 0;
  }
  if (name == "odd" || name == "even") {
    if (input.kind() != K::integer)
      fail(line, "odd and even need an integer");
    // In C++ the remainder of a negative odd number is -1, so the test is against 0 and not 1: -3
    // counts as odd.
    return (input.asInteger() % 2 != 0) == (name == "odd");
  }
  if (name == "divisibleby") {
    if (input.isUndefined())
      fail(line, "the value to divide is undefined");
    const std::int64_t divisor = args.get(0, "num").asInteger();
    // A divisor of 0 answers false before the remainder is taken, which would otherwise divide by
    // zero.
    return divisor != 0 && input.asInteger() % divisor == 0;
  }
  // The sides swap: the tested value is the needle and the argument is the container.
  if (name == "in")
    return contains(args.get(0, "seq"), input, line);
  if (name == "lower")
    return input.isString() && lowerText(input.asString()) == input.asString();
  if (name == "upper")
    return input.isString() && upperText(input.asString()) == input.asString();
  fail(line, "No test named '" + name + "'");
}

} // namespace lv::jinja

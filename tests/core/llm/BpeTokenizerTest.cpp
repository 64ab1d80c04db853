// The byte-level BPE tokenizer: merges, split pattern, added tokens, decoding and strict loading.
#include "core/llm/BpeTokenizer.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string_view>

namespace lv {
namespace {

// The Llama 3 split pattern, as published in its tokenizer.json.
const char *kLlamaPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// A small tokenizer in the published format. "Ġ" is the byte-level space, "Ċ" the newline,
// "Ã" and "©" the two bytes of "é".
Json smallTokenizer() {
  // Ranks come from the order of the merges, so reordering them changes what the tests below
  // expect. The list deliberately mixes both spellings of a merge, a string such as "h e" and the
  // pair ["Ġw", "or"]; id 14 in the encoding test can only appear if the pair form is read too.
  // Added token ids start at 100, clear of the vocabulary, and <tag> is the one that is not
  // special.
  Json tokenizer = Json::parse(R"({
    "added_tokens": [
      {"id": 100, "content": "<|begin_of_text|>", "special": true},
      {"id": 101, "content": "<|eot_id|>", "special": true},
      {"id": 102, "content": "<tag>", "special": false}
    ],
    "normalizer": null,
    "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
      {"type": "Split", "pattern": {"Regex": ""}, "behavior": "Isolated", "invert": false},
      {"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true, "use_regex": false}
    ]},
    "post_processor": {"type": "TemplateProcessing",
      "single": [{"SpecialToken": {"id": "<|begin_of_text|>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
      "special_tokens": {"<|begin_of_text|>": {"id": "<|begin_of_text|>", "ids": [100], "tokens": ["<|begin_of_text|>"]}}},
    "decoder": {"type": "ByteLevel"},
    "model": {"type": "BPE", "ignore_merges": false,
      "vocab": {"h": 0, "e": 1, "l": 2, "o": 3, "Ġ": 4, "w": 5, "r": 6, "d": 7, "he": 8, "ll": 9, "hell": 10,
                "hello": 11, "Ġw": 12, "or": 13, "Ġwor": 14, "!": 15, "Ċ": 16, "Ã": 18, "©": 19, "Ã©": 20},
      "merges": ["h e", "l l", "he ll", "hell o", "Ġ w", "o r", ["Ġw", "or"], "Ã ©"]}
  })");
  // The pattern is set on the parsed value because its backslashes would need a second escaping
  // inside JSON text, where \p is not a valid escape. Index 0 is the Split step; the ByteLevel
  // step after it has use_regex off, so the pieces come from this pattern alone.
  tokenizer["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] = kLlamaPattern;
  return tokenizer;
}

// The begin token is a plain string and the end token an object with a content field, since both
// forms have to load. There is no unknown token and no chat template here, and the lookup and
// folder tests depend on that.
const Json kConfig = Json::parse(R"({"bos_token": "<|begin_of_text|>", "eos_token": {"content": "<|eot_id|>"}})");

// Encoding cuts out added tokens, splits the rest by the pattern, then merges inside each piece.
// For "hello world" the pieces are "hello" and " world". The first merges h e, l l, he ll, hell o
// into 11. The second becomes Ġw, or, Ġwor (14), and no merge takes l or d further, so 2 and 7
// remain.
TEST(BpeTokenizerTest, EncodesWithMergesSplitsAndAddedTokens) {
  const ManualClock clock;
  const BpeTokenizer tokenizer(smallTokenizer(), kConfig, std::nullopt, clock);
  struct Case {
    const char *description;
    const char *text;
    bool addSpecial;
    std::vector<std::int32_t> expected;
  };
  // In "hello!\n" the pattern takes "!\n" as one piece, but no merge joins the two, so 15 and 16
  // stay apart. In "héllo" the two bytes of é merge to 20 inside the word; h finds no e beside it
  // and stays 0, then ll gives 9 and o gives 3.
  const Case cases[] = {
      {"merges apply by rank", "hello world", false, {11, 14, 2, 7}},
      {"the post-processor adds the begin token", "hello world", true, {100, 11, 14, 2, 7}},
      {"added tokens in the text are themselves", "<|begin_of_text|>hello<|eot_id|>", false, {100, 11, 101}},
      {"non-special added token", "he<tag>he", false, {8, 102, 8}},
      {"punctuation keeps its newline", "hello!\n", false, {11, 15, 16}},
      {"multi-byte letters stay in one word", "h\xC3\xA9llo", false, {0, 20, 9, 3}},
      {"empty text", "", false, {}},
      {"empty text with special tokens", "", true, {100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(tokenizer.encode(c.text, c.addSpecial), c.expected);
  }
}

// With ignore_merges a piece found whole in the vocabulary becomes that one id. " wo" is not an
// entry, so it falls back to its single characters 4, 5, 3, although "Ġw" exists as 12: without
// merges nothing joins them.
TEST(BpeTokenizerTest, IgnoreMergesTakesWholeWordsFromTheVocabulary) {
  const ManualClock clock;
  Json json = smallTokenizer();
  json["model"]["vocab"]["Ġworld"] = 30;
  // With the merge list empty, id 11 for "hello" can only come from looking up the whole piece.
  json["model"]["merges"] = Json::array();
  json["model"]["ignore_merges"] = true;
  const BpeTokenizer tokenizer(json, kConfig, std::nullopt, clock);
  EXPECT_EQ(tokenizer.encode("hello world wo", false), (std::vector<std::int32_t>{11, 30, 4, 5, 3}));
}

// Decoding first joins the bytes of the tokens and only then reads them as UTF-8, so a letter may
// be spread over several tokens. Special tokens can be left out on request; an added token that is
// not special stays.
TEST(BpeTokenizerTest, DecodesBytesAndSpecialTokens) {
  const ManualClock clock;
  const BpeTokenizer tokenizer(smallTokenizer(), kConfig, std::nullopt, clock);
  struct Case {
    const char *description;
    std::vector<std::int32_t> ids;
    bool skipSpecial;
    std::string expected;
  };
  // Ids 18 and 19 are the bytes C3 and A9, which together make é. With 18 followed by "!", C3 has
  // no continuation byte, so it turns into U+FFFD and the "!" survives. An id with no token, such
  // as 9999, adds nothing and raises no error.
  const Case cases[] = {
      {"special tokens kept", {100, 11, 14, 2, 7, 101}, false, "<|begin_of_text|>hello world<|eot_id|>"},
      {"special tokens skipped", {100, 11, 14, 2, 7, 101}, true, "hello world"},
      {"non-special added token kept when skipping", {8, 102}, true, "he<tag>"},
      {"two byte tokens form one letter", {0, 18, 19}, false, "h\xC3\xA9"},
      {"a lone lead byte becomes the replacement character", {18, 15}, false, "\xEF\xBF\xBD!"},
      {"unknown ids are skipped", {11, 9999}, false, "hello"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(tokenizer.decode(c.ids, c.skipSpecial), c.expected);
  }
  // Encoding and then decoding has to give back the same bytes, including a leading space, a
  // newline and a special token written in the text. Special tokens are kept when decoding, or the
  // second text would lose its begin token.
  for (const char *text : {"hello world", "<|begin_of_text|>he\xC3\xA9\n!", " world world"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(tokenizer.decode(tokenizer.encode(text, false), false), text);
  }
}

// Lookups use the spelling stored in the vocabulary, not the text it stands for: " wor" is found
// as "Ġwor", and id 20 comes back as "Ã©" rather than "é". Added tokens are found the same way. An
// unknown name or a negative id gives nullopt instead of an error.
TEST(BpeTokenizerTest, VocabularyAndSpecialTokenLookups) {
  const ManualClock clock;
  const BpeTokenizer tokenizer(smallTokenizer(), kConfig, std::nullopt, clock);
  EXPECT_EQ(tokenizer.tokenToId("Ġwor"), 14);
  EXPECT_EQ(tokenizer.tokenToId("<|eot_id|>"), 101);
  EXPECT_EQ(tokenizer.tokenToId("zzz"), std::nullopt);
  EXPECT_EQ(tokenizer.idToToken(20), "Ã©");
  EXPECT_EQ(tokenizer.idToToken(-1), std::nullopt);
  EXPECT_EQ(tokenizer.bosToken(), "<|begin_of_text|>");
  EXPECT_EQ(tokenizer.eosToken(), "<|eot_id|>");
  // Neither kConfig nor the model section names an unknown token, so there is nothing to return.
  EXPECT_EQ(tokenizer.unknownToken(), std::nullopt);
}

// GPT-2's byte-level spelling of raw bytes, to name vocabulary entries by the bytes they stand for.
std::string byteLevel(std::string_view bytes) {
  std::string out;
  // These bytes stand for the character with the same number. The gap at 173 is the soft hyphen,
  // which has no visible form.
  const auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174; };
  for (const unsigned char b : bytes) {
    int cp = b;
    if (!printable(b)) {
      // The remaining bytes are numbered from 256 upwards in byte order, so the loop counts how
      // many of them come before b. The space (32) has 32 before it and becomes 288, "Ġ"; the
      // newline (10) has 10 and becomes 266, "Ċ".
      cp = 256;
      for (int k = 0; k < b; ++k)
        cp += printable(k) ? 0 : 1;
    }
    // Two UTF-8 bytes are enough for the rest: 68 bytes are renumbered, so the highest code point
    // is 256 + 67 = 323, well below 0x800. Byte C3 keeps the number 195 and is written as C3 83,
    // "Ã".
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TEST(BpeTokenizerTest, RefusesTextThatIsNotUtf8) {
  const ManualClock clock;
  const BpeTokenizer tokenizer(smallTokenizer(), kConfig, std::nullopt, clock);
  // In order: a byte that UTF-8 never uses, a lead byte cut off by the end, an encoded surrogate,
  // an overlong zero, and a code point above U+10FFFF. The last follows an added token, so the
  // check has to cover the text beyond such tokens as well.
  for (const char *text : {"hello \xFF world", "hello\xC3", "h\xED\xA0\x80llo", "\xC0\x80", "ok<|eot_id|>\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(tokenizer.encode(text, false), TokenizerError);
  }
  // The loop above has already shown that this text throws, so only the message is checked here.
  // The offset counts bytes from zero: "hello " fills 0 to 5, which puts FF at 6.
  try {
    tokenizer.encode("hello \xFF world", false);
  } catch (const TokenizerError &error) {
    EXPECT_STREQ(error.what(), "The text to tokenize is not valid UTF-8 (byte 6).");
  }
}

// Each byte gets a token of its own, so broken sequences can be put together freely and decoded.
// The expected count is one U+FFFD for the longest start of a valid sequence, and one for each
// byte that cannot continue or start one.
TEST(BpeTokenizerTest, DecodeGivesOneReplacementPerBrokenSequence) {
  const ManualClock clock;
  Json json = smallTokenizer();
  // New ids begin above the added tokens at 100 to 102, so none of them collide.
  std::int32_t next = 200;
  std::map<unsigned char, std::int32_t> byteId;
  for (const unsigned char b : {0xE2, 0x82, 0xFF, 0xC3, 0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 0xC0}) {
    const std::string text = byteLevel(std::string(1, static_cast<char>(b)));
    // A byte that the small vocabulary already spells keeps its id: C3 is "Ã", id 18.
    if (!json["model"]["vocab"].contains(text))
      json["model"]["vocab"][text] = next++;
    byteId[b] = json["model"]["vocab"][text].get<std::int32_t>();
  }
  const BpeTokenizer tokenizer(json, kConfig, std::nullopt, clock);
  // Turns bytes into token ids and closes with "!", which shows that decoding picks up again right
  // after the broken part. A byte used below has to be in the list above, or at() throws.
  const auto ids = [&](std::initializer_list<unsigned char> bytes) {
    std::vector<std::int32_t> out;
    for (const unsigned char b : bytes)
      out.push_back(byteId.at(b));
    out.push_back(15);  // "!"
    return out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char *description;
    std::vector<std::int32_t> ids;
    std::string expected;
  };
  // E2 82 is a valid start of a three-byte character, so the pair gives one replacement. ED may
  // only be followed by 80 to 9F, so in ED A0 80 each byte fails alone and gives three. In E2 C3
  // 80 the C3 ends the first sequence but starts a valid one, so one replacement is followed by
  // U+00C0.
  const Case cases[] = {
      {"a truncated three-byte sequence", ids({0xE2, 0x82}), fffd + "!"},
      {"a truncated four-byte sequence", ids({0xF0, 0x9F, 0x98}), fffd + "!"},
      {"a byte that never starts a sequence", ids({0xFF}), fffd + "!"},
      {"two lone lead bytes", ids({0xC3, 0xC3}), fffd + fffd + "!"},
      {"an encoded surrogate", ids({0xED, 0xA0, 0x80}), fffd + fffd + fffd + "!"},
      {"an overlong form", ids({0xC0, 0x80}), fffd + fffd + "!"},
      {"a lead byte cut short by a valid character", ids({0xE2, 0xC3, 0x80}), fffd + "\xC3\x80!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(tokenizer.decode(c.ids, false), c.expected);
  }
}

TEST(BpeTokenizerTest, RankedMergesOverLongPieces) {
  const ManualClock clock;
  Json json = smallTokenizer();
  Json &vocab = json["model"]["vocab"];
  // The small tokenizer's merges are dropped so that the ranks start again from the doublings
  // below.
  json["model"]["merges"] = Json::array();
  // "a" doubled up to 1024 letters, merged in that order; "b c" outranks "a b" in "abc".
  std::string run = "a";
  vocab[run] = 300;
  // Round k adds the merge of two runs of 2^(k-1) letters, so id 300 + k stands for 2^k letters:
  // 301 is "aa" and 310 is 1024 letters.
  for (int k = 1; k <= 10; ++k) {
    json["model"]["merges"].push_back(run + " " + run);
    run += run;
    vocab[run] = 300 + k;
  }
  vocab["b"] = 320;
  vocab["c"] = 321;
  vocab["bc"] = 322;
  vocab["ab"] = 323;
  // Pushed before "a b", so it has the better rank. In "abc" both merges want the b; "b c" wins
  // and leaves 300, 322.
  json["model"]["merges"].push_back("b c");
  json["model"]["merges"].push_back("a b");
  const BpeTokenizer tokenizer(json, kConfig, std::nullopt, clock);

  // Equal ranks go to the leftmost pair, so the single letter is left at the end.
  EXPECT_EQ(tokenizer.encode("aaa", false), (std::vector<std::int32_t>{301, 300}));
  EXPECT_EQ(tokenizer.encode("abc", false), (std::vector<std::int32_t>{300, 322}));
  // "b c" merges first and takes the second b. The first b is still free for "a b", giving 323 and
  // 322.
  EXPECT_EQ(tokenizer.encode("abbc", false), (std::vector<std::int32_t>{323, 322}));
  // 10,000 letters in one piece: nine runs of 1024, then 512 + 256 + 16.
  std::vector<std::int32_t> expected(9, 310);
  // Pairing by rank from the left, 10,000 letters become 5000, 2500, 1250, then 625 runs of 16.
  // Halving 625 leaves one run of 16 over, 39 runs of 256 leave one over, and 19 runs of 512 leave
  // one over beside nine of 1024. The leftovers lie at the right, largest first.
  expected.insert(expected.end(), {309, 308, 304});
  EXPECT_EQ(tokenizer.encode(std::string(10'000, 'a'), false), expected);
  // The space belongs to the second word, so this makes two long pieces. Only the round trip is
  // checked, not the ids.
  const std::string mixed = std::string(3000, 'a') + " " + std::string(5000, 'a') + "bc";
  EXPECT_EQ(tokenizer.decode(tokenizer.encode(mixed, false), false), mixed);
}

// With merges ignored, a piece that is a vocabulary entry gives exactly one id, so the ids show
// where the text was cut. Entries 401 and 404 are there for wrong cuts: U+180E split off on its
// own, or four digits taken together, would show up as those ids.
TEST(BpeTokenizerTest, SplitsByCurrentUnicode) {
  const ManualClock clock;
  Json json = smallTokenizer();
  json["model"]["merges"] = Json::array();
  json["model"]["ignore_merges"] = true;
  Json &vocab = json["model"]["vocab"];
  // U+180E has not been white space since Unicode 6.3, so it joins the punctuation after it.
  vocab[byteLevel("\xE1\xA0\x8E!")] = 400;
  vocab[byteLevel("\xE1\xA0\x8E")] = 401;
  // Kawi digits (Unicode 15) are numbers, taken three at a time.
  vocab[byteLevel("\xF0\x91\xBD\x90\xF0\x91\xBD\x91\xF0\x91\xBD\x92")] = 402;
  vocab[byteLevel("\xF0\x91\xBD\x93")] = 403;
  vocab[byteLevel("\xF0\x91\xBD\x90\xF0\x91\xBD\x91\xF0\x91\xBD\x92\xF0\x91\xBD\x93")] = 404;
  // A CJK ideograph of Unicode 15 is a letter, so the word holds together.
  vocab[byteLevel("a\xF0\xB1\x8D\x90" "b")] = 406;
  // Real white space still splits as before.
  vocab[byteLevel("\xE3\x80\x80")] = 405;
  const BpeTokenizer tokenizer(json, kConfig, std::nullopt, clock);
  EXPECT_EQ(tokenizer.encode("\xE1\xA0\x8E!", false), (std::vector<std::int32_t>{400}));
  EXPECT_EQ(tokenizer.encode("\xF0\x91\xBD\x90\xF0\x91\xBD\x91\xF0\x91\xBD\x92\xF0\x91\xBD\x93", false),
            (std::vector<std::int32_t>{402, 403}));
  // The literal is broken before the b because a hex escape runs on over hex digits, and b is one.
  EXPECT_EQ(tokenizer.encode("a\xF0\xB1\x8D\x90" "b", false), (std::vector<std::int32_t>{406}));
  // The first U+3000 is a piece of its own (405), because the pattern's white space run stops one
  // short of a following word. The second is taken as the optional leading character of "hello".
  // That piece is no entry, so it falls back to characters: the three bytes of the space have no
  // entries and give no id, and the letters give 0, 1, 2, 2, 3.
  EXPECT_EQ(tokenizer.encode("!\xE3\x80\x80\xE3\x80\x80hello", false), (std::vector<std::int32_t>{15, 405, 0, 1, 2, 2, 3}));
}

// Each case spoils one thing in a fresh copy of the small tokenizer and expects the constructor to
// throw with exactly this message, so nothing half understood gets loaded.
TEST(BpeTokenizerTest, StrictLoadingRefusesWhatItCannotRun) {
  const ManualClock clock;
  struct Case {
    const char *description;
    std::function<void(Json &)> change;
    const char *message;
  };
  // The ids sit where a careless conversion would go unnoticed: 2147483648 is one above the
  // largest 32-bit signed integer, and 4294967396 is 2^32 + 100, which cut to 32 bits would be the
  // valid begin token 100.
  const Case cases[] = {
      {"another model", [](Json &j) { j["model"]["type"] = "WordPiece"; }, "Unsupported tokenizer model: WordPiece."},
      {"merge outside the vocabulary", [](Json &j) { j["model"]["merges"].push_back("x y"); }, "tokenizer.json has a merge of tokens outside its vocabulary."},
      {"malformed merge", [](Json &j) { j["model"]["merges"].push_back(7); }, "tokenizer.json has a malformed merge."},
      {"a normalizer", [](Json &j) { j["normalizer"] = {{"type", "NFC"}}; }, "Unsupported tokenizer normalizer: NFC."},
      {"another pre-tokenizer", [](Json &j) { j["pre_tokenizer"] = {{"type", "Metaspace"}}; }, "Unsupported pre-tokenizer: Metaspace."},
      {"a bad pattern", [](Json &j) { j["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] = "(["; }, "The tokenizer's split pattern does not compile."},
      {"no vocabulary", [](Json &j) { j["model"].erase("vocab"); }, "tokenizer.json has no vocabulary."},
      {"a vocabulary id of 1e60", [](Json &j) { j["model"]["vocab"]["x"] = 1e60; },
       "tokenizer.json has a vocabulary id that is not an integer from 0 to 2147483647."},
      {"a vocabulary id above 2^31", [](Json &j) { j["model"]["vocab"]["x"] = 2147483648ull; },
       "tokenizer.json has a vocabulary id that is not an integer from 0 to 2147483647."},
      {"a negative vocabulary id", [](Json &j) { j["model"]["vocab"]["x"] = -1; },
       "tokenizer.json has a vocabulary id that is not an integer from 0 to 2147483647."},
      {"an added token id of 1e60", [](Json &j) { j["added_tokens"][0]["id"] = 1e60; },
       "tokenizer.json has an added token id that is not an integer from 0 to 2147483647."},
      {"a post-processor id above 2^32", [](Json &j) { j["post_processor"]["special_tokens"]["<|begin_of_text|>"]["ids"][0] = 4294967396ull; },
       "tokenizer.json has a post-processor token id that is not an integer from 0 to 2147483647."},
      {"50,000 nested pre-tokenizers",
       [](Json &j) {
         Json nested = {{"type", "ByteLevel"}};
         // Built from the inside out, moving the value into its new wrapper each time, so a level
         // does not copy the ones below it.
         for (int i = 0; i < 50'000; ++i)
           nested = Json{{"type", "Sequence"}, {"pretokenizers", Json::array({std::move(nested)})}};
         j["pre_tokenizer"] = std::move(nested);
       },
       "tokenizer.json nests its pre-tokenizers more than 512 deep."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Json json = smallTokenizer();
    c.change(json);
    try {
      // The object is not kept, as only construction matters. If it succeeds, the next line
      // reports the failure.
      BpeTokenizer(json, kConfig, std::nullopt, clock);
      ADD_FAILURE() << "loaded";
    } catch (const TokenizerError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// Walks one folder through the places a chat template can come from, rewriting its files between
// loads. Each step relies on what the earlier ones left there, so the order matters.
TEST(BpeTokenizerTest, ChatTemplateFromTheFolder) {
  // Dates in templates are formatted in local time, so the zone is set for the process and tzset
  // makes the C library take it up.
  setenv("TZ", "UTC", 1);
  tzset();
  const ManualClock clock(*parseIso8601("2026-01-15T09:30:00Z"));
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("lv-tokenizer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path fixtures = std::filesystem::path(LV_FIXTURES_DIR) / "chat-templates";
  Json config = kConfig;
  // At first the template is found only in the configuration; there is no chat_template.jinja yet.
  config["chat_template"] = readFile(fixtures / "llama-3.2-instruct.jinja");
  writeFileAtomically(folder / "tokenizer.json", smallTokenizer().dump());
  writeFileAtomically(folder / "tokenizer_config.json", config.dump());
  const Json messages = Json::parse(R"([{"role": "user", "content": "Summarize AAPL's last month in one sentence."}])");

  const BpeTokenizer tokenizer = BpeTokenizer::fromFolder(folder, clock);
  EXPECT_EQ(tokenizer.renderChatTemplate(messages, nullptr, Json::object()), readFile(fixtures / "llama-3.2-instruct.single.txt"));
  const auto ids = tokenizer.applyChatTemplate(messages, nullptr, Json::object());
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), 100);
  // "\n\n" is one piece, but no merge joins two newlines, so its last id is 16. The prompt has to
  // end in that same token.
  EXPECT_EQ(ids.back(), tokenizer.encode("\n\n", false).back());

  // The configuration still holds its own template, so this output shows that the separate file
  // takes precedence.
  writeFileAtomically(folder / "chat_template.jinja", "{{ bos_token }}{{ messages | length }}");
  EXPECT_EQ(BpeTokenizer::fromFolder(folder, clock).renderChatTemplate(messages, nullptr, Json::object()), "<|begin_of_text|>1");

  // A hostile template is refused when the folder is read, naming its file.
  writeFileAtomically(folder / "chat_template.jinja", "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}");
  try {
    BpeTokenizer::fromFolder(folder, clock);
    ADD_FAILURE() << "loaded";
  } catch (const TokenizerError &error) {
    // Only the start is compared; the message goes on after these words.
    EXPECT_TRUE(std::string(error.what()).starts_with("The chat template in chat_template.jinja cannot be used: The chat template nests more than 512 deep"))
        << error.what();
  }
  // Messages, tools and context keep the caller's key order.
  writeFileAtomically(folder / "chat_template.jinja", "{{ messages[0] }}|{{ tools | tojson }}|{% for k in extra %}{{ k }}{% endfor %}");
  // The keys are deliberately not in alphabetical order: sorting would put as_of before ticker and
  // print alphazeta.
  const auto ordered = nlohmann::ordered_json::parse(R"({"messages": [{"role": "user", "content": "hi"}],
    "tools": [{"type": "function", "function": {"name": "quote", "parameters": {"ticker": 1, "as_of": 2}}}],
    "context": {"extra": {"zeta": 1, "alpha": 2}}})");
  // A value printed directly follows Python's style with single quotes, while tojson writes JSON.
  // The context's extra is reached as a variable of its own.
  EXPECT_EQ(BpeTokenizer::fromFolder(folder, clock).renderChatTemplate(ordered.at("messages"), ordered.at("tools"), ordered.at("context")),
            R"({'role': 'user', 'content': 'hi'}|[{"type": "function", "function": {"name": "quote", "parameters": {"ticker": 1, "as_of": 2}}}]|zetaalpha)");

  // A construct the template engine lacks is refused when the folder is read.
  writeFileAtomically(folder / "chat_template.jinja", "{{ messages | wordwrap }}");
  try {
    BpeTokenizer::fromFolder(folder, clock);
    ADD_FAILURE() << "loaded";
  } catch (const TokenizerError &error) {
    EXPECT_STREQ(error.what(), "The chat template in chat_template.jinja cannot be used: The chat template uses the filter 'wordwrap', "
                               "which is not supported (line 1)");
  }

  // With the file removed and the configuration rewritten without a template, neither source is
  // left, and that has its own error type.
  std::filesystem::remove(folder / "chat_template.jinja");
  writeFileAtomically(folder / "tokenizer_config.json", kConfig.dump());
  EXPECT_THROW(BpeTokenizer::fromFolder(folder, clock).applyChatTemplate(messages, nullptr, Json::object()), MissingChatTemplateError);
  // A chat template may be absent, but tokenizer.json is required for loading.
  std::filesystem::remove(folder / "tokenizer.json");
  EXPECT_THROW(BpeTokenizer::fromFolder(folder, clock), TokenizerError);
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace lv

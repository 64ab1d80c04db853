// The cloud chat-completions request of the research service.
#include "core/research/NativeResearchService.hpp"

#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/ProviderErrorText.hpp"
#include "core/foundation/ServiceAnswer.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"

namespace lv {

namespace {

// The name failures give the chat-completions service, which need not be OpenAI's own.
constexpr std::string_view kChatService = "OpenAI-compatible server";

bool hasControlCharacter(std::string_view text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f)
      return true;
  return false;
}

// host[:port] with a host of letters, digits, "." and "-" and an optional decimal port.
bool isPlainAuthority(std::string_view authority) {
  const auto colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty())
    return false;
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  if (colon == std::string_view::npos)
    return true;
  const std::string_view port = authority.substr(colon + 1);
  if (port.empty() || port.size() > 5)
    return false;
  for (const char c : port)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// "OpenAI refused the API key (HTTP 401): <OpenAI's own message>", the key itself never repeated.
std::string openAIRefusal(const HttpResponse &response, const std::string &key) {
  std::string what = "OpenAI refused the request";
  if (response.status == 401)
    what = "OpenAI refused the API key";
  else if (response.status == 429)
    what = "OpenAI declined the request for now";
  else if (response.status >= 500)
    what = "OpenAI could not answer";
  what += " (HTTP " + std::to_string(response.status) + ")";
  // OpenAI nests its sentence in an error object; some compatible servers give the bare text.
  const std::string secrets[] = {key};
  auto told = providerErrorText(response.body, {"error", "message"}, secrets);
  if (!told)
    told = providerErrorText(response.body, {"error"}, secrets);
  if (!told)
    return what + ".";
  return withoutSecret(what + ": " + *told, key);
}

} // namespace

std::optional<std::string> acceptedChatCompletionsOrigin(std::string_view origin) {
  std::string text = trimmed(origin);
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  constexpr std::string_view https = "https://";
  constexpr std::string_view loopback = "http://127.0.0.1";
  if (text.starts_with(https) && isPlainAuthority(std::string_view(text).substr(https.size())))
    return text;
  // Plain http only to this machine, where nothing crosses a network.
  if (text.starts_with(loopback) && isPlainAuthority(std::string_view(text).substr(7)) &&
      (text.size() == loopback.size() || text[loopback.size()] == ':'))
    return text;
  return std::nullopt;
}

std::string NativeResearchService::openAICompletion(const ChatMessageList &messages, const std::string &key,
                                                    const std::string &model, int maxTokens, const CancelToken *cancel) {
  std::string configured = settings_.chatCompletionsOrigin;
  if (defaults_)
    configured = defaults_->textValue(kChatCompletionsOriginDefaultsKey).value_or(configured);
  const auto origin = acceptedChatCompletionsOrigin(configured);
  if (!origin)
    throw NativeResearchError::unavailable("OpenAI endpoint configuration");
  // A pasted key often carries a line break; one with control characters inside would split the header.
  const std::string cleanKey = trimmed(key);
  if (cleanKey.empty() || hasControlCharacter(cleanKey))
    throw NativeResearchError::missingAPIKey();

  Json messageList = Json::array();
  for (const auto &message : messages) {
    Json object = Json::object();
    for (const auto &[name, value] : message)
      object[name] = value;
    messageList.push_back(std::move(object));
  }
  const Json body{{"model", model},
                  {"messages", std::move(messageList)},
                  {"temperature", 0.1},
                  {"max_completion_tokens", maxTokens},
                  {"response_format", Json{{"type", "json_object"}}}};

  HttpRequest request;
  request.method = "POST";
  request.url = *origin + "/v1/chat/completions";
  request.timeout = std::chrono::seconds(30);
  request.headers = {{"Authorization", "Bearer " + cleanKey}, {"Content-Type", "application/json"}};
  request.credentialHeaders = {"Authorization"};
  request.body = writeJsonCompact(body);
  HttpResponse response;
  try {
    response = session_.send(request, cancel);
  } catch (const HttpError &error) {
    throw serviceHttpError(error, kChatService, request.url);
  }
  if (response.status < 200 || response.status > 299)
    throw NativeResearchError::modelServiceRefused(openAIRefusal(response, cleanKey), response.status);

  const std::optional<std::string> content = readServiceAnswer(kChatService, request.url, [&response] {
    const Json document = parseJson(response.body);
    const JsonReader reader(document);
    const std::vector<JsonReader> choices = reader.member("choices").elements();
    std::optional<std::string> first;
    for (std::size_t index = 0; index < choices.size(); ++index) {
      // Every choice must have a message; only the first one's content is read.
      const JsonReader message = choices[index].member("message");
      message.requireObject();
      if (index == 0)
        first = message.optional<std::string>("content");
    }
    return first;
  });
  if (!content)
    throw NativeResearchError::invalidModelOutput("OpenAI returned no text");
  return *content;
}

} // namespace lv

// Strategy graph queries, wiring, validation, the starter graph and the JSON form.
#include "core/strategy/StrategyGraph.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/StrategyText.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace lv {
namespace {

const char *kMissingOutput = "Add an output node so the graph can transpile into `score = ...`.";
const char *kDanglingWire = "One or more connections reference nodes that no longer exist.";
const char *kBadConstant = "Constant nodes must contain a numeric value.";
const char *kUnwiredOutput = "The output node is missing its value connection.";
const char *kCycle = "The visual strategy graph contains a cycle. Connections must remain acyclic.";

// Depth-first walk upstream from `id`; true when a wire leads back onto the current path.
bool reachesCycle(const StrategyGraph &graph, const std::string &id, std::set<std::string> &path,
                  std::set<std::string> &finished) {
  if (path.contains(id))
    return true;
  if (finished.contains(id))
    return false;
  path.insert(id);
  for (const auto &edge : graph.edges)
    if (edge.toNodeID == id && reachesCycle(graph, edge.fromNodeID, path, finished))
      return true;
  path.erase(id);
  finished.insert(id);
  return false;
}

// Distinct by canonical equivalence, ordered by the scalars of the normalised text.
std::vector<std::string> distinctSorted(const std::vector<std::string> &messages) {
  std::vector<std::pair<std::string, std::string>> keyed;
  std::set<std::string> seen;
  for (const auto &message : messages) {
    std::string key = normalizedNFC(message);
    if (seen.insert(key).second)
      keyed.emplace_back(std::move(key), message);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(keyed.size());
  for (auto &[key, message] : keyed)
    sorted.push_back(std::move(message));
  return sorted;
}

StrategyNode makeNode(StrategyNodeKind kind, std::string value, double x, double y) {
  return {uuidUpper(), kind, {x, y}, std::string(displayName(kind)), std::move(value)};
}

std::string readUuid(const JsonReader &reader, std::string_view key) {
  const JsonReader member = reader.member(key);
  std::string text = member.string();
  if (!isUuidText(text))
    member.fail("UUID text");
  for (char &c : text)
    if (c >= 'a' && c <= 'f')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

} // namespace

const StrategyNode *StrategyGraph::outputNode() const {
  for (const auto &candidate : nodes)
    if (candidate.type == StrategyNodeKind::score)
      return &candidate;
  return nullptr;
}

const StrategyNode *StrategyGraph::node(std::string_view id) const {
  for (const auto &candidate : nodes)
    if (candidate.id == id)
      return &candidate;
  return nullptr;
}

const StrategyConnection *StrategyGraph::connection(std::string_view toNodeID, std::string_view input) const {
  for (const auto &edge : edges)
    if (edge.toNodeID == toNodeID && edge.toInput == input)
      return &edge;
  return nullptr;
}

std::vector<const StrategyConnection *> StrategyGraph::inboundConnections(std::string_view nodeID) const {
  std::vector<const StrategyConnection *> inbound;
  for (const auto &edge : edges)
    if (edge.toNodeID == nodeID)
      inbound.push_back(&edge);
  return inbound;
}

bool StrategyGraph::connectFirstAvailableInput(std::string_view from, std::string_view to) {
  if (from == to)
    return false;
  const StrategyNode *source = node(from);
  const StrategyNode *target = node(to);
  if (!source || !target)
    return false;
  std::set<std::string, std::less<>> used;
  for (const auto *edge : inboundConnections(to))
    used.insert(edge->toInput);
  for (const std::string_view slot : inputSlots(target->type)) {
    if (used.contains(slot))
      continue;
    std::erase_if(edges, [&](const StrategyConnection &edge) { return edge.toNodeID == to && edge.toInput == slot; });
    edges.push_back({uuidUpper(), std::string(from), std::string(to), std::string(slot)});
    return true;
  }
  return false;
}

std::vector<std::string> StrategyGraph::validationErrors() const {
  const StrategyNode *output = outputNode();
  if (!output)
    return {kMissingOutput};

  std::vector<std::string> messages;
  std::set<std::string> ids;
  for (const auto &candidate : nodes)
    ids.insert(candidate.id);
  for (const auto &edge : edges)
    if (!ids.contains(edge.fromNodeID) || !ids.contains(edge.toNodeID))
      messages.emplace_back(kDanglingWire);

  for (const auto &candidate : nodes) {
    std::vector<std::string> names;
    for (const auto *edge : inboundConnections(candidate.id))
      names.push_back(edge->toInput);
    const std::set<std::string> distinctNames(names.begin(), names.end());
    if (distinctNames.size() != names.size())
      messages.push_back(candidate.title + " has duplicate wires connected to the same input.");
    if (candidate.type == StrategyNodeKind::constant && !parseCLocaleDouble(candidate.value))
      messages.emplace_back(kBadConstant);
    if (candidate.type == StrategyNodeKind::score && !distinctNames.contains("value"))
      messages.emplace_back(kUnwiredOutput);
    const auto slots = inputSlots(candidate.type);
    const auto isSlot = [&](const std::string &name) {
      return std::find(slots.begin(), slots.end(), name) != slots.end();
    };
    if (!slots.empty() && !std::all_of(names.begin(), names.end(), isSlot))
      messages.push_back(candidate.title + " has an invalid input mapping.");
  }

  std::set<std::string> path;
  std::set<std::string> finished;
  if (reachesCycle(*this, output->id, path, finished))
    messages.emplace_back(kCycle);
  return distinctSorted(messages);
}

const StrategyGraph &StrategyGraph::starter() {
  static const StrategyGraph graph{
      {
          makeNode(StrategyNodeKind::confidence, "", 80, 120),
          makeNode(StrategyNodeKind::priceChange24h, "", 80, 260),
          makeNode(StrategyNodeKind::greaterThan, "", 320, 200),
          makeNode(StrategyNodeKind::constant, "0", 320, 320),
          makeNode(StrategyNodeKind::ternary, "", 560, 200),
          makeNode(StrategyNodeKind::constant, "1.2", 560, 90),
          makeNode(StrategyNodeKind::constant, "0.9", 560, 320),
          makeNode(StrategyNodeKind::score, "", 820, 200),
      },
      {},
  };
  return graph;
}

// ---- JSON ------------------------------------------------------------------

Json toJson(const StrategyPoint &value) { return Json::array({finiteNumber(value.x), finiteNumber(value.y)}); }

void fromJson(const JsonReader &reader, StrategyPoint &out) {
  const auto items = reader.elements();
  if (items.size() != 2)
    reader.fail("two-element array of numbers");
  out.x = items[0].number();
  out.y = items[1].number();
}

Json toJson(const StrategyNode &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("type", value.type)
      .field("position", value.position)
      .field("title", value.title)
      .field("value", value.value)
      .done();
}

void fromJson(const JsonReader &reader, StrategyNode &out) {
  out.id = readUuid(reader, "id");
  out.type = reader.required<StrategyNodeKind>("type");
  out.position = reader.required<StrategyPoint>("position");
  out.title = reader.required<std::string>("title");
  out.value = reader.required<std::string>("value");
}

Json toJson(const StrategyConnection &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("fromNodeID", value.fromNodeID)
      .field("toNodeID", value.toNodeID)
      .field("toInput", value.toInput)
      .done();
}

void fromJson(const JsonReader &reader, StrategyConnection &out) {
  out.id = readUuid(reader, "id");
  out.fromNodeID = readUuid(reader, "fromNodeID");
  out.toNodeID = readUuid(reader, "toNodeID");
  out.toInput = reader.required<std::string>("toInput");
}

Json toJson(const StrategyGraph &value) {
  return JsonObjectWriter().field("nodes", value.nodes).field("edges", value.edges).done();
}

void fromJson(const JsonReader &reader, StrategyGraph &out) {
  out.nodes = reader.required<std::vector<StrategyNode>>("nodes");
  out.edges = reader.required<std::vector<StrategyConnection>>("edges");
}

} // namespace lv

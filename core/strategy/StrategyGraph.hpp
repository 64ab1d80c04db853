// The visual form of a strategy: node kinds, nodes, wires, their JSON form and the graph checks.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/strategy/StrategyNodeKind.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct StrategyPoint {
  double x = 0;
  double y = 0;

  bool operator==(const StrategyPoint &) const = default;
};

// Ids are upper-case hyphenated UUID texts.
struct StrategyNode {
  std::string id;
  StrategyNodeKind type = StrategyNodeKind::constant;
  StrategyPoint position;
  std::string title;
  std::string value; // a constant's number as typed

  bool operator==(const StrategyNode &) const = default;
};

struct StrategyConnection {
  std::string id;
  std::string fromNodeID;
  std::string toNodeID;
  std::string toInput;

  bool operator==(const StrategyConnection &) const = default;
};

// List order matters: the first score node is the output, and lookups take the first match.
struct StrategyGraph {
  std::vector<StrategyNode> nodes;
  std::vector<StrategyConnection> edges;

  const StrategyNode *outputNode() const;
  const StrategyNode *node(std::string_view id) const;
  const StrategyConnection *connection(std::string_view toNodeID, std::string_view input) const;
  std::vector<const StrategyConnection *> inboundConnections(std::string_view nodeID) const;

  // Wires `from` into the first free input slot of `to`. False, with the graph unchanged, for a
  // self-wire, an unknown node, a kind without inputs or a target whose slots are all taken.
  bool connectFirstAvailableInput(std::string_view from, std::string_view to);

  // Distinct messages in ascending order; empty when the graph can be transpiled.
  std::vector<std::string> validationErrors() const;

  // The default graph: eight unwired nodes with ids drawn once per process.
  static const StrategyGraph &starter();

  bool operator==(const StrategyGraph &) const = default;
};

// Every key required; a missing key, a wrong type, a malformed UUID or an unknown kind fails.
Json toJson(const StrategyPoint &value);
void fromJson(const JsonReader &reader, StrategyPoint &out);
Json toJson(const StrategyNode &value);
void fromJson(const JsonReader &reader, StrategyNode &out);
Json toJson(const StrategyConnection &value);
void fromJson(const JsonReader &reader, StrategyConnection &out);
Json toJson(const StrategyGraph &value);
void fromJson(const JsonReader &reader, StrategyGraph &out);

} // namespace lv

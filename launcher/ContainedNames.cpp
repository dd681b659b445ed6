#include "ContainedNames.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

constexpr uint32_t kRoot = 0;       // the root's node number and near entry
constexpr unsigned kBlockBits = 8;  // nodes per entry of the owner index: 256

size_t CommonPrefix(const std::wstring& a, const std::wstring& b) {
    const size_t limit = std::min(a.size(), b.size());
    size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

ContainedNames::ContainedNames(const std::vector<std::wstring>& names) : names_(names) {
    if (names_.size() >= kNoName) throw std::length_error("too many names");
    std::vector<uint32_t> sortedIndex;
    SortNames(sortedIndex);
    {
        const std::vector<Node> parents = NumberNodes();
        IndexBranches(parents);
        BuildNear(parents);
        LinkFailures(parents);
    }
    // A name's node is the last one it owns.
    nameNode_ = std::move(sortedIndex);
    for (Ref& ref : nameNode_) {
        if (ref == kNoName) {
            ref = kRoot | kNear;
            continue;
        }
        const uint32_t owner = ref;
        ref = first_[owner + 1] - 1;
        if (Sorted(owner).size() <= nearDepth_) ref = NearEntryOf(ref) | kNear;
    }
    seen_.assign(first_.back(), false);
    nearSeen_.assign(near_.size(), false);
}

// order_: the distinct non-empty names in sorted order; sortedIndex: each name's place
// there (kNoName for the empty name).
void ContainedNames::SortNames(std::vector<uint32_t>& sortedIndex) {
    std::vector<uint32_t> byName;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i].size() > kMaxNameLength) throw std::length_error("name too long");
        if (!names_[i].empty()) byName.push_back(static_cast<uint32_t>(i));
    }
    std::sort(byName.begin(), byName.end(), [this](uint32_t a, uint32_t b) { return names_[a] < names_[b]; });
    sortedIndex.assign(names_.size(), kNoName);
    for (uint32_t i : byName) {
        if (order_.empty() || names_[order_.back()] != names_[i]) order_.push_back(i);
        sortedIndex[i] = static_cast<uint32_t>(order_.size() - 1);
    }
}

// Numbers the nodes depth first (the root is 0); returns the parent of each sorted
// name's first node.
std::vector<ContainedNames::Node> ContainedNames::NumberNodes() {
    const size_t count = order_.size();
    common_.resize(count);
    first_.resize(count + 1);
    uint64_t next = 1;
    for (size_t k = 0; k < count; ++k) {
        common_[k] = k == 0 ? 0 : static_cast<uint32_t>(CommonPrefix(Sorted(k - 1), Sorted(k)));
        first_[k] = static_cast<Node>(next);
        next += Sorted(k).size() - common_[k];
        if (next >= kNear) throw std::length_error("too many characters");
    }
    first_[count] = static_cast<Node>(next);
    ChooseNearDepth();

    // path[d]: the node at depth d on the name before.
    std::vector<Node> parents(count);
    std::vector<Node> path(1, kRoot);
    for (size_t k = 0; k < count; ++k) {
        parents[k] = path[common_[k]];
        path.resize(common_[k] + 1);
        for (Node node = first_[k]; node < first_[k + 1]; ++node) path.push_back(node);
    }

    blockOwner_.resize((static_cast<size_t>(first_.back()) >> kBlockBits) + 1);
    uint32_t owner = 0;
    for (size_t block = 0; block < blockOwner_.size(); ++block) {
        const uint64_t node = static_cast<uint64_t>(block) << kBlockBits;
        while (owner + 1 < count && first_[owner + 1] <= node) ++owner;
        blockOwner_[block] = owner;
    }
    return parents;
}

// The near nodes are the levels where the names still branch: as deep as the nodes
// down there stay about twice as many as the names, so that their entries stay few.
void ContainedNames::ChooseNearDepth() {
    std::vector<int64_t> change(kMaxNearDepth + 2, 0);  // in the count of nodes per level
    for (size_t k = 0; k < order_.size(); ++k) {
        const size_t from = common_[k] + 1;
        const size_t to = Sorted(k).size() + 1;
        if (from <= kMaxNearDepth) ++change[from];
        if (to <= kMaxNearDepth) --change[to];
    }
    const uint64_t limit = 2 * static_cast<uint64_t>(order_.size()) + 256;
    int64_t level = 0;
    uint64_t nodes = 0;
    for (uint32_t depth = 1; depth <= kMaxNearDepth; ++depth) {
        level += change[depth];
        nodes += static_cast<uint64_t>(level);
        if (depth > 1 && nodes > limit) break;
        nearDepth_ = depth;
    }
}

size_t ContainedNames::Slot(const std::vector<Edge>& table, uint32_t parent, wchar_t c) {
    const size_t mask = table.size() - 1;
    uint32_t hash = parent * 0x9E3779B1u + static_cast<uint32_t>(c) * 0x85EBCA77u;
    hash ^= hash >> 15;
    hash *= 0x2C1B3C6Du;
    hash ^= hash >> 12;
    size_t slot = hash & mask;
    while (table[slot].owner != kNoName && (table[slot].parent != parent || table[slot].c != c))
        slot = (slot + 1) & mask;
    return slot;
}

void ContainedNames::Insert(std::vector<Edge>& table, const Edge& edge) {
    table[Slot(table, edge.parent, edge.c)] = edge;
}

namespace {

// At most half full, so that a search ends soon at an empty slot.
size_t TableSize(size_t edges) {
    size_t slots = 1;
    while (slots < 2 * edges) slots *= 2;
    return slots;
}

}  // namespace

// Every name but the first leaves the name before it at a branch. Those that leave near
// the root are among the near nodes' edges; the others go in the table of branches.
void ContainedNames::IndexBranches(const std::vector<Node>& parents) {
    branching_.assign(first_.back(), false);
    size_t deep = 0;
    for (size_t k = 1; k < order_.size(); ++k) deep += common_[k] > nearDepth_;
    branches_.assign(TableSize(deep), Edge{kRoot, kRoot, kNoName, kNotNear, L'\0'});
    for (uint32_t k = 1; k < order_.size(); ++k) {
        if (common_[k] <= nearDepth_) continue;
        Insert(branches_, {parents[k], first_[k], k, kNotNear, Sorted(k)[common_[k]]});
        branching_[parents[k]] = true;
    }
}

// The near nodes, each name's nodes down to nearDepth_ in node order, and every edge
// from them, those to the children one level deeper included. Their links follow, depth
// by depth, so that every shorter node has its link before a longer one needs it.
void ContainedNames::BuildNear(const std::vector<Node>& parents) {
    std::vector<Edge> edges;
    std::vector<uint32_t> parentEntry(1, kRoot);
    near_.push_back({kRoot, 0, kRoot, 0});
    for (uint32_t k = 0; k < order_.size(); ++k) {
        if (common_[k] > nearDepth_) continue;
        const std::wstring& name = Sorted(k);
        const uint32_t last = static_cast<uint32_t>(std::min<size_t>(name.size(), nearDepth_ + 1));
        uint32_t parent = NearEntryOf(parents[k]);
        for (uint32_t depth = common_[k] + 1; depth <= last; ++depth) {
            const Node node = first_[k] + (depth - common_[k] - 1);
            if (depth > nearDepth_) {
                edges.push_back({parent, node, k, kNotNear, name[depth - 1]});
                break;
            }
            const uint32_t entry = static_cast<uint32_t>(near_.size());
            near_.push_back({node, k, kRoot, depth});
            parentEntry.push_back(parent);
            edges.push_back({parent, node, k, entry, name[depth - 1]});
            parent = entry;
        }
    }
    nearEdges_.assign(TableSize(edges.size()), Edge{kRoot, kRoot, kNoName, kNotNear, L'\0'});
    for (const Edge& edge : edges) Insert(nearEdges_, edge);

    const std::vector<Node> none;
    for (uint32_t depth = 2; depth <= nearDepth_; ++depth) {
        for (uint32_t entry = 1; entry < near_.size(); ++entry) {
            NearNode& n = near_[entry];
            if (n.depth != depth) continue;
            const wchar_t c = Sorted(n.owner)[depth - 1];
            Ref ref = near_[parentEntry[entry]].fail | kNear;
            for (;;) {
                const Position at = At(ref);
                Position to;
                if (Child(at, c, to)) {
                    n.fail = to.entry;  // a shorter node: near too
                    break;
                }
                if (at.node == kRoot) break;
                ref = FailOf(at);
            }
        }
    }
}

uint32_t ContainedNames::NearEntryOf(Node node) const {
    const auto found = std::lower_bound(near_.begin(), near_.end(), node,
                                        [](const NearNode& n, Node wanted) { return n.node < wanted; });
    return static_cast<uint32_t>(found - near_.begin());
}

// The deeper nodes name by name, in node order: a node's parent comes before it. A link
// the search for another one needs first is made then.
void ContainedNames::LinkFailures(const std::vector<Node>& parents) {
    fail_.assign(first_.back(), kUnlinked);
    for (uint32_t k = 0; k < order_.size(); ++k) {
        if (Sorted(k).size() <= nearDepth_) continue;
        const uint32_t start = std::max<uint32_t>(common_[k] + 1, nearDepth_ + 1);
        for (Node node = first_[k] + (start - common_[k] - 1); node < first_[k + 1]; ++node)
            if (fail_[node] == kUnlinked) LinkNode(node, parents);
    }
}

ContainedNames::Ref ContainedNames::LinkOf(Ref ref, const std::vector<Node>& parents) {
    if (ref & kNear) return near_[ref & ~kNear].fail | kNear;
    if (fail_[ref] == kUnlinked) LinkNode(ref, parents);
    return fail_[ref];
}

// The link of a deeper node: the child by its character of the nearest node on its
// parent's chain of links that has one, else the root. Every node on the chain is
// shorter, so the recursion through LinkOf goes at most as deep as the node.
void ContainedNames::LinkNode(Node node, const std::vector<Node>& parents) {
    const Position self = AtNode(node);
    const uint32_t parentDepth = self.depth - 1;
    const Node parent = parentDepth > common_[self.owner] ? node - 1 : parents[self.owner];
    const Ref parentRef = parentDepth <= nearDepth_ ? (NearEntryOf(parent) | kNear) : parent;
    const wchar_t c = Sorted(self.owner)[parentDepth];
    for (Ref ref = LinkOf(parentRef, parents);; ref = LinkOf(ref, parents)) {
        const Position at = At(ref);
        Position to;
        if (Child(at, c, to)) {
            fail_[node] = RefOf(to);
            return;
        }
        if (at.node == kRoot) {
            fail_[node] = kRoot | kNear;
            return;
        }
    }
}

ContainedNames::Position ContainedNames::At(Ref ref) const {
    if (!(ref & kNear)) return AtNode(ref);
    const uint32_t entry = ref & ~kNear;
    const NearNode& n = near_[entry];
    return {n.node, n.owner, n.depth, entry};
}

// A node deeper than the near ones.
ContainedNames::Position ContainedNames::AtNode(Node node) const {
    const size_t block = node >> kBlockBits;
    const uint32_t low = blockOwner_[block];
    const uint32_t high = block + 1 < blockOwner_.size() ? blockOwner_[block + 1] : uint32_t(order_.size() - 1);
    // The owner is the last sorted name in [low, high] whose first node is at most `node`.
    const auto after = std::upper_bound(first_.begin() + low + 1, first_.begin() + high + 1, node);
    const uint32_t owner = static_cast<uint32_t>(after - first_.begin() - 1);
    return {node, owner, common_[owner] + 1 + (node - first_[owner]), kNotNear};
}

ContainedNames::Ref ContainedNames::RefOf(const Position& position) const {
    return position.entry != kNotNear ? (position.entry | kNear) : position.node;
}

ContainedNames::Ref ContainedNames::FailOf(const Position& position) const {
    return position.entry != kNotNear ? (near_[position.entry].fail | kNear) : fail_[position.node];
}

// From a deeper node the owner's next character leads to the next node, a branch to
// another name's first one.
bool ContainedNames::Child(const Position& from, wchar_t c, Position& to) const {
    const bool fromNear = from.entry != kNotNear;
    if (!fromNear) {
        const std::wstring& name = Sorted(from.owner);
        if (from.depth < name.size() && name[from.depth] == c) {
            to = {from.node + 1, from.owner, from.depth + 1, kNotNear};
            return true;
        }
        if (!branching_[from.node]) return false;
    }
    const std::vector<Edge>& table = fromNear ? nearEdges_ : branches_;
    const Edge& edge = table[Slot(table, fromNear ? from.entry : from.node, c)];
    if (edge.owner == kNoName) return false;
    to = {edge.node, edge.owner, from.depth + 1, edge.entry};
    return true;
}

// Marks every node whose characters end here. A seen node's whole failure chain is seen
// already, so the walk stops at the first one: each node is marked once over the whole text.
void ContainedNames::MarkSeen(const Position& position) {
    for (Ref ref = RefOf(position);;) {
        if (ref & kNear) {
            const uint32_t entry = ref & ~kNear;
            if (entry == kRoot || nearSeen_[entry]) return;
            nearSeen_[entry] = true;
            ref = near_[entry].fail | kNear;
        } else {
            if (seen_[ref]) return;
            seen_[ref] = true;
            ref = fail_[ref];
        }
    }
}

void ContainedNames::Append(const std::wstring& text) {
    for (wchar_t c : text) {
        for (;;) {
            Position to;
            if (Child(state_, c, to)) {
                state_ = to;
                break;
            }
            if (state_.node == kRoot) break;
            state_ = At(FailOf(state_));
        }
        MarkSeen(state_);
    }
}

bool ContainedNames::Contains(size_t index) const {
    const Ref ref = nameNode_[index];
    if (ref == (kRoot | kNear)) return true;
    return (ref & kNear) ? nearSeen_[ref & ~kNear] : seen_[ref];
}

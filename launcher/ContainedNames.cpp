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

// At most half full, so that a search ends soon at an empty slot.
size_t TableSize(size_t entries) {
    size_t slots = 1;
    while (slots < 2 * entries) slots *= 2;
    return slots;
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
    // And the level below: every failure link into it then stays among the near entries.
    ++nearDepth_;
}

// The slot of the branch from `parent` by `c`, or the empty slot where it would go.
size_t ContainedNames::BranchSlot(Node parent, wchar_t c) const {
    const size_t mask = branches_.size() - 1;
    uint32_t hash = parent * 0x9E3779B1u + static_cast<uint32_t>(c) * 0x85EBCA77u;
    hash ^= hash >> 15;
    hash *= 0x2C1B3C6Du;
    hash ^= hash >> 12;
    size_t slot = hash & mask;
    while (branches_[slot].owner != kNoName && (branches_[slot].parent != parent || branches_[slot].c != c))
        slot = (slot + 1) & mask;
    return slot;
}

// Every name but the first leaves the name before it at a branch. Those that leave above
// the deepest near nodes are among the near nodes' children; the others go in the table.
void ContainedNames::IndexBranches(const std::vector<Node>& parents) {
    branching_.assign(first_.back(), false);
    size_t deep = 0;
    for (size_t k = 1; k < order_.size(); ++k) deep += common_[k] >= nearDepth_;
    branches_.assign(TableSize(deep), Branch{kRoot, kRoot, kNoName, L'\0'});
    for (uint32_t k = 1; k < order_.size(); ++k) {
        if (common_[k] < nearDepth_) continue;
        const wchar_t c = Sorted(k)[common_[k]];
        branches_[BranchSlot(parents[k], c)] = {parents[k], first_[k], k, c};
        branching_[parents[k]] = true;
    }
}

// The near nodes, each name's nodes down to nearDepth_ in node order, with the children
// of those above the deepest level in one sorted list. Their links follow, depth by
// depth, so that every shorter node has its link before a longer one needs it.
void ContainedNames::BuildNear(const std::vector<Node>& parents) {
    struct Pending {
        uint32_t parent;
        wchar_t c;
        uint32_t child;
    };
    std::vector<Pending> edges;
    std::vector<uint32_t> parentEntry(1, kRoot);
    near_.push_back({kRoot, 0, kRoot, 0, 0});
    for (uint32_t k = 0; k < order_.size(); ++k) {
        if (common_[k] >= nearDepth_) continue;
        const std::wstring& name = Sorted(k);
        const uint32_t last = static_cast<uint32_t>(std::min<size_t>(name.size(), nearDepth_));
        uint32_t parent = NearEntryOf(parents[k]);
        for (uint32_t depth = common_[k] + 1; depth <= last; ++depth) {
            const uint32_t entry = static_cast<uint32_t>(near_.size());
            near_.push_back({first_[k] + (depth - common_[k] - 1), k, kRoot, 0, depth});
            parentEntry.push_back(parent);
            edges.push_back({parent, name[depth - 1], entry});
            parent = entry;
        }
    }
    // Renumbered level by level, so that the few nodes nearest the root, which the most
    // links reach, lie together in memory.
    std::vector<uint32_t> byLevel(near_.size());
    for (uint32_t entry = 0; entry < near_.size(); ++entry) byLevel[entry] = entry;
    std::stable_sort(byLevel.begin(), byLevel.end(),
                     [this](uint32_t a, uint32_t b) { return near_[a].depth < near_[b].depth; });
    std::vector<uint32_t> renumbered(near_.size());
    for (uint32_t entry = 0; entry < byLevel.size(); ++entry) renumbered[byLevel[entry]] = entry;
    {
        std::vector<NearNode> inNodeOrder;
        inNodeOrder.swap(near_);
        std::vector<uint32_t> oldParent;
        oldParent.swap(parentEntry);
        near_.resize(inNodeOrder.size());
        parentEntry.resize(inNodeOrder.size());
        for (uint32_t entry = 0; entry < inNodeOrder.size(); ++entry) {
            near_[renumbered[entry]] = inNodeOrder[entry];
            parentEntry[renumbered[entry]] = renumbered[oldParent[entry]];
        }
    }
    for (Pending& e : edges) {
        e.parent = renumbered[e.parent];
        e.child = renumbered[e.child];
    }
    nearByNode_.resize(near_.size());
    for (uint32_t entry = 0; entry < near_.size(); ++entry) nearByNode_[entry] = renumbered[entry];

    std::sort(edges.begin(), edges.end(), [](const Pending& a, const Pending& b) {
        return a.parent != b.parent ? a.parent < b.parent : a.c < b.c;
    });
    nearEdgeChar_.reserve(edges.size());
    nearEdgeChild_.reserve(edges.size());
    size_t edge = 0;
    for (uint32_t entry = 0; entry < near_.size(); ++entry) {
        near_[entry].firstEdge = static_cast<uint32_t>(nearEdgeChar_.size());
        for (; edge < edges.size() && edges[edge].parent == entry; ++edge) {
            nearEdgeChar_.push_back(edges[edge].c);
            nearEdgeChild_.push_back(edges[edge].child);
        }
    }
    // The end entry: where the last one's children end.
    near_.push_back({kNoName, 0, kRoot, static_cast<uint32_t>(nearEdgeChar_.size()), 0});

    // The entries go level by level now: a shorter node has its link before a longer one needs it.
    for (uint32_t entry = 1; entry + 1 < near_.size(); ++entry) {
        NearNode& n = near_[entry];
        const uint32_t depth = n.depth;
        if (depth >= 2) {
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
    if (nearByNode_.empty()) {  // still in node order
        const auto found = std::lower_bound(near_.begin(), near_.end(), node,
                                            [](const NearNode& n, Node wanted) { return n.node < wanted; });
        return static_cast<uint32_t>(found - near_.begin());
    }
    const auto found = std::lower_bound(nearByNode_.begin(), nearByNode_.end(), node,
                                        [this](uint32_t entry, Node wanted) { return near_[entry].node < wanted; });
    return *found;
}

// The deeper nodes name by name, in node order: a node's parent comes before it. A link
// the search for another one needs first is made then.
void ContainedNames::LinkFailures(const std::vector<Node>& parents) {
    fail_.Assign(first_.back(), std::max<Ref>(first_.back(), static_cast<Ref>(near_.size())));
    for (uint32_t k = 0; k < order_.size(); ++k) {
        if (Sorted(k).size() <= nearDepth_) continue;
        const uint32_t start = std::max<uint32_t>(common_[k] + 1, nearDepth_ + 1);
        for (Node node = first_[k] + (start - common_[k] - 1); node < first_[k + 1]; ++node)
            if (fail_.Get(node) == kUnlinked) LinkNode(node, parents);
    }
}

ContainedNames::Ref ContainedNames::LinkOf(Ref ref, const std::vector<Node>& parents) {
    if (ref & kNear) return near_[ref & ~kNear].fail | kNear;
    Ref fail = fail_.Get(ref);
    if (fail == kUnlinked) {
        LinkNode(ref, parents);
        fail = fail_.Get(ref);
    }
    return fail;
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
            fail_.Set(node, RefOf(to));
            return;
        }
        if (at.node == kRoot) {
            fail_.Set(node, kRoot | kNear);
            return;
        }
    }
}

// A link is kept as its number shifted left, the lowest bit set for a near entry; all bits
// set is kUnlinked, which every slot starts as. `largest` is above every number stored.
void ContainedNames::PackedRefs::Assign(size_t count, Ref largest) {
    unsigned width = 1;
    while (width < 32 && (Ref(1) << width) <= largest) ++width;
    bits_ = width + 1;
    mask_ = (uint64_t(1) << bits_) - 1;
    // One word more, so that a value that ends in the last word's successor can be read.
    words_.assign((static_cast<uint64_t>(count) * bits_ + 63) / 64 + 1, ~uint64_t(0));
}

ContainedNames::Ref ContainedNames::PackedRefs::Get(size_t index) const {
    const uint64_t bit = static_cast<uint64_t>(index) * bits_;
    const size_t word = static_cast<size_t>(bit >> 6);
    const unsigned shift = static_cast<unsigned>(bit & 63);
    uint64_t value = words_[word] >> shift;
    if (shift + bits_ > 64) value |= words_[word + 1] << (64 - shift);
    value &= mask_;
    if (value == mask_) return kUnlinked;
    const Ref number = static_cast<Ref>(value >> 1);
    return (value & 1) ? (number | kNear) : number;
}

void ContainedNames::PackedRefs::Set(size_t index, Ref ref) {
    const uint64_t value = (static_cast<uint64_t>(ref & ~kNear) << 1) | ((ref & kNear) ? 1 : 0);
    const uint64_t bit = static_cast<uint64_t>(index) * bits_;
    const size_t word = static_cast<size_t>(bit >> 6);
    const unsigned shift = static_cast<unsigned>(bit & 63);
    words_[word] = (words_[word] & ~(mask_ << shift)) | (value << shift);
    if (shift + bits_ > 64) {
        const unsigned low = 64 - shift;  // bits that went in the first word
        words_[word + 1] = (words_[word + 1] & ~(mask_ >> low)) | (value >> low);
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
    return position.entry != kNotNear ? (near_[position.entry].fail | kNear) : fail_.Get(position.node);
}

// A near node above the deepest level has its children listed. Otherwise the owner's
// next character leads to the next node, a branch to another name's first one.
bool ContainedNames::Child(const Position& from, wchar_t c, Position& to) const {
    if (from.entry != kNotNear && from.depth < nearDepth_) {
        const auto begin = nearEdgeChar_.begin() + near_[from.entry].firstEdge;
        const auto end = nearEdgeChar_.begin() + near_[from.entry + 1].firstEdge;
        const auto found = std::lower_bound(begin, end, c);
        if (found == end || *found != c) return false;
        to = At(nearEdgeChild_[found - nearEdgeChar_.begin()] | kNear);
        return true;
    }
    const std::wstring& name = Sorted(from.owner);
    if (from.depth < name.size() && name[from.depth] == c) {
        to = {from.node + 1, from.owner, from.depth + 1, kNotNear};
        return true;
    }
    if (!branching_[from.node]) return false;
    const Branch& branch = branches_[BranchSlot(from.node, c)];
    if (branch.owner == kNoName) return false;
    to = {branch.node, branch.owner, from.depth + 1, kNotNear};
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
            ref = fail_.Get(ref);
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

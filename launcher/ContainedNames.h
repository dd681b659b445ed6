// Which names of a fixed list occur in a text that only grows at its end. An
// Aho-Corasick automaton over the names reads each appended character once, so the
// work follows the length of the text and of the names, not their product.
//
// The automaton is kept small. Its trie is the sorted list of names itself: numbered
// depth first, the nodes are each name's characters past its common prefix with the name
// before it, in order, so a node is a position in a name and the name's next character
// leads to the next node. Where a name leaves the one before, a branch goes in a table.
// Per node there is only the failure link and a bit or two: about four bytes per
// character of the names. The nodes near the root, which nearly every failure link
// reaches, have entries of their own with their edges hashed, so that following those
// links touches little memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ContainedNames {
public:
    // Longer names are refused (std::length_error): the links are made by recursion
    // that goes as deep as a name is long.
    static constexpr size_t kMaxNameLength = 2048;

    // `names` is read, not copied: it must outlive the object. Throws std::bad_alloc
    // when the automaton does not fit in memory, std::length_error for a name longer than
    // kMaxNameLength or nodes that could not be numbered in 31 bits.
    explicit ContainedNames(const std::vector<std::wstring>& names);

    // Adds `text` at the end of the text read so far.
    void Append(const std::wstring& text);

    // True when names[index] occurs in the text read so far, as std::wstring::find would
    // find it (case-sensitive, code unit by code unit). The empty name always occurs.
    bool Contains(size_t index) const;

private:
    using Node = uint32_t;
    // A node as a failure link names it: its number, or a near entry with kNear set.
    using Ref = uint32_t;

    // A node with the sorted name that owns it (the root: the first name), its depth and,
    // for a near node, its entry.
    struct Position {
        Node node;
        uint32_t owner;
        uint32_t depth;
        uint32_t entry;
    };

    // An edge by `c` from `parent`: from a deeper node (`parent` its number) where a name
    // leaves the name before it, or any edge from a near node (`parent` its entry). Kept
    // in open-addressed tables; owner kNoName marks an empty slot.
    struct Edge {
        uint32_t parent;
        Node node;       // the child
        uint32_t owner;  // of the child
        uint32_t entry;   // the child's entry, kNotNear for a deeper child
        wchar_t c;
    };

    // A node no deeper than nearDepth_.
    struct NearNode {
        Node node;
        uint32_t owner;
        uint32_t fail;  // entry
        uint32_t depth;
    };

    const std::wstring& Sorted(uint32_t owner) const { return names_[order_[owner]]; }
    Position At(Ref ref) const;
    Position AtNode(Node node) const;
    Ref RefOf(const Position& position) const;
    Ref FailOf(const Position& position) const;
    bool Child(const Position& from, wchar_t c, Position& to) const;
    static size_t Slot(const std::vector<Edge>& table, uint32_t parent, wchar_t c);
    static void Insert(std::vector<Edge>& table, const Edge& edge);

    void SortNames(std::vector<uint32_t>& sortedIndex);
    std::vector<Node> NumberNodes();
    void ChooseNearDepth();
    void IndexBranches(const std::vector<Node>& parents);
    void BuildNear(const std::vector<Node>& parents);
    uint32_t NearEntryOf(Node node) const;
    void LinkFailures(const std::vector<Node>& parents);
    Ref LinkOf(Ref ref, const std::vector<Node>& parents);
    void LinkNode(Node node, const std::vector<Node>& parents);
    void MarkSeen(const Position& position);

    static constexpr uint32_t kNoName = UINT32_MAX;
    static constexpr uint32_t kNotNear = UINT32_MAX;
    static constexpr Ref kNear = 0x80000000u;
    static constexpr Ref kUnlinked = UINT32_MAX;
    static constexpr uint32_t kMaxNearDepth = 32;

    const std::vector<std::wstring>& names_;
    std::vector<uint32_t> order_;   // the distinct non-empty names, sorted: indexes into names_
    std::vector<uint32_t> common_;  // length of the prefix shared with the sorted name before
    std::vector<Node> first_;       // first node of each sorted name, and the node count last
    uint32_t nearDepth_ = 1;        // the near nodes are no deeper
    std::vector<uint32_t> blockOwner_;  // owner of the first node of every block of nodes
    std::vector<Edge> branches_;    // from the deeper nodes
    std::vector<NearNode> near_;    // in node order, the root first
    std::vector<Edge> nearEdges_;   // from the near nodes
    std::vector<Ref> fail_;         // longest proper suffix that is also a node (deeper nodes)
    std::vector<bool> branching_;   // a branch leaves this node (deeper nodes)
    std::vector<bool> seen_;        // the text holds this node's characters (deeper nodes)
    std::vector<bool> nearSeen_;    // the same for the near entries
    std::vector<Ref> nameNode_;     // index in names_ -> its node (the root for "")
    Position state_ = {0, 0, 0, 0};
};

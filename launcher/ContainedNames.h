// Which names of a fixed list occur in a text that only grows at its end. An
// Aho-Corasick automaton over the names reads each appended character once, so the
// work follows the length of the text and of the names, not their product.
//
// The automaton is kept small. Its trie is the sorted list of names itself: numbered
// depth first, the nodes are each name's characters past its common prefix with the name
// before it, in order, so a node is a position in a name and the name's next character
// leads to the next node. Where a name leaves the one before, a branch goes in a table.
// Per node there is only the failure link, in as few bits as the node count needs, and
// two bits: at most about four bytes per character of the names. The nodes near the
// root, where the names still branch and which nearly every failure link reaches, have
// entries of their own, level by level, with their children in sorted lists, so that
// following those links touches little memory.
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

    // Where a name leaves the name before it below the near nodes: the child of `parent`
    // by `c` is the first node of `owner`. Kept in an open-addressed table; owner kNoName
    // marks an empty slot.
    struct Branch {
        Node parent;
        Node node;
        uint32_t owner;
        wchar_t c;
    };

    // A node no deeper than nearDepth_. Those less deep have all their children listed.
    struct NearNode {
        Node node;
        uint32_t owner;
        uint32_t fail;       // entry
        uint32_t firstEdge;  // its children run to the next entry's first
        uint32_t depth;
    };

    // The deeper nodes' failure links, each in as few bits as the largest needs.
    class PackedRefs {
    public:
        void Assign(size_t count, Ref largest);
        Ref Get(size_t index) const;
        void Set(size_t index, Ref ref);

    private:
        std::vector<uint64_t> words_;
        unsigned bits_ = 1;
        uint64_t mask_ = 1;
    };

    const std::wstring& Sorted(uint32_t owner) const { return names_[order_[owner]]; }
    Position At(Ref ref) const;
    Position AtNode(Node node) const;
    Ref RefOf(const Position& position) const;
    Ref FailOf(const Position& position) const;
    bool Child(const Position& from, wchar_t c, Position& to) const;
    size_t BranchSlot(Node parent, wchar_t c) const;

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
    uint32_t nearDepth_ = 1;        // the deepest near nodes
    std::vector<uint32_t> blockOwner_;  // owner of the first node of every block of nodes
    std::vector<Branch> branches_;  // from the deeper nodes
    std::vector<NearNode> near_;    // level by level, the root first; an end entry last
    std::vector<wchar_t> nearEdgeChar_;   // the near nodes' children: by parent, by character
    std::vector<uint32_t> nearEdgeChild_;  // and their entries
    std::vector<uint32_t> nearByNode_;     // the entries in node order
    PackedRefs fail_;               // longest proper suffix that is also a node (deeper nodes)
    std::vector<bool> branching_;   // a branch leaves this node (deeper nodes)
    std::vector<bool> seen_;        // the text holds this node's characters (deeper nodes)
    std::vector<bool> nearSeen_;    // the same for the near entries
    std::vector<Ref> nameNode_;     // index in names_ -> its node (the root for "")
    Position state_ = {0, 0, 0, 0};
};

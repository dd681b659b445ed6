// Which names of a fixed list occur in a text that only grows at its end. An
// Aho-Corasick automaton over the names reads each appended character once, so the
// work follows the length of the text and of the names, not their product.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class ContainedNames {
public:
    explicit ContainedNames(const std::vector<std::wstring>& names);

    // Adds `text` at the end of the text read so far.
    void Append(const std::wstring& text);

    // True when names[index] occurs in the text read so far, as std::wstring::find would
    // find it (case-sensitive, code unit by code unit). The empty name always occurs.
    bool Contains(size_t index) const;

private:
    struct Node {
        int fail = 0;          // longest proper suffix that is also a trie node
        int output = -1;       // nearest name node on the fail chain, itself excluded
        int firstChild = -1;
        int nextSibling = -1;
        bool isName = false;
        bool seen = false;     // the name of this node occurs in the text
    };

    int Child(int node, wchar_t c) const;
    int AddChild(int node, wchar_t c);
    void LinkFailures();
    void MarkSeen(int node);

    std::vector<Node> nodes_;
    std::vector<wchar_t> edgeChar_;  // the character that leads to each node
    std::unordered_map<uint64_t, int> edges_;
    std::vector<int> nameNode_;  // index in the list -> its node (0, the root, for "")
    int state_ = 0;
};

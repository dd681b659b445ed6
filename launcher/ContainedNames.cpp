#include "ContainedNames.h"

namespace {

constexpr int kRoot = 0;

uint64_t EdgeKey(int node, wchar_t c) {
    return (static_cast<uint64_t>(node) << 32) | static_cast<uint32_t>(c);
}

}  // namespace

ContainedNames::ContainedNames(const std::vector<std::wstring>& names) {
    size_t characters = 0;
    for (const std::wstring& name : names) characters += name.size();
    nodes_.reserve(characters + 1);
    edgeChar_.reserve(characters + 1);
    edges_.reserve(characters);
    nodes_.emplace_back();
    edgeChar_.push_back(L'\0');

    nameNode_.reserve(names.size());
    for (const std::wstring& name : names) {
        int node = kRoot;
        for (wchar_t c : name) {
            int next = Child(node, c);
            node = next >= 0 ? next : AddChild(node, c);
        }
        nodes_[node].isName = node != kRoot;
        nameNode_.push_back(node);
    }
    LinkFailures();
}

int ContainedNames::Child(int node, wchar_t c) const {
    auto found = edges_.find(EdgeKey(node, c));
    return found == edges_.end() ? -1 : found->second;
}

int ContainedNames::AddChild(int node, wchar_t c) {
    const int child = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
    edgeChar_.push_back(c);
    nodes_[child].nextSibling = nodes_[node].firstChild;
    nodes_[node].firstChild = child;
    edges_.emplace(EdgeKey(node, c), child);
    return child;
}

// Breadth first, so that every shorter node has its links before a longer one needs them.
void ContainedNames::LinkFailures() {
    std::vector<int> queue;
    queue.reserve(nodes_.size());
    for (int child = nodes_[kRoot].firstChild; child >= 0; child = nodes_[child].nextSibling)
        queue.push_back(child);
    for (size_t head = 0; head < queue.size(); ++head) {
        const int node = queue[head];
        for (int child = nodes_[node].firstChild; child >= 0; child = nodes_[child].nextSibling) {
            const wchar_t c = edgeChar_[child];
            int fail = nodes_[node].fail;
            int target = Child(fail, c);
            while (target < 0 && fail != kRoot) {
                fail = nodes_[fail].fail;
                target = Child(fail, c);
            }
            Node& linked = nodes_[child];
            linked.fail = target >= 0 ? target : kRoot;
            const Node& suffix = nodes_[linked.fail];
            linked.output = suffix.isName ? linked.fail : suffix.output;
            queue.push_back(child);
        }
    }
}

// Marks every name that ends here. A seen node's whole output chain is seen already, so the
// walk stops at the first one: each node is marked once over the whole text.
void ContainedNames::MarkSeen(int node) {
    for (int name = nodes_[node].isName ? node : nodes_[node].output; name >= 0 && !nodes_[name].seen;
         name = nodes_[name].output)
        nodes_[name].seen = true;
}

void ContainedNames::Append(const std::wstring& text) {
    for (wchar_t c : text) {
        int next = Child(state_, c);
        while (next < 0 && state_ != kRoot) {
            state_ = nodes_[state_].fail;
            next = Child(state_, c);
        }
        state_ = next >= 0 ? next : kRoot;
        MarkSeen(state_);
    }
}

bool ContainedNames::Contains(size_t index) const {
    const int node = nameNode_[index];
    return node == kRoot || nodes_[node].seen;
}

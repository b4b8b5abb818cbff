// Node: the base of every object of a disc project. A node owns its children
// (kept sorted by their Compare), knows its parent, remembers whether it is
// expanded in the tree view, draws and hit-tests its own tree row, and saves
// and restores itself as a record of the project file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/tk/tk_canvas.h"

class KT_File;
class FileNode;
class Node;

// Node type numbers (GetType; the first field of every project-file record).
enum NodeType : int32_t {
  kNodeCollection = 1001,
  kNodeIsoTrack = 1004,
  kNodeFile = 1006,
  kNodeProject = 1007,
  kNodeAudioTrack = 1009,
  kNodeImageTrack = 1010,
};

// Status-text callback (the application shows the text) and progress
// callback (a percentage) handed to long operations.
using StatusTextCallback = void (*)(const char* text);
using ProgressCallback = void (*)(int percent);

// A node's children: nothing but a null pointer for a node without any (a
// file entry), a vector of their own once there are.
class ChildList {
 public:
  using const_iterator = std::vector<Node*>::const_iterator;

  ChildList() = default;
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;
  ~ChildList() { delete list_; }

  const std::vector<Node*>& Get() const { return list_ ? *list_ : Empty(); }
  operator const std::vector<Node*>&() const { return Get(); }
  // The vector itself, made when there is none.
  std::vector<Node*>& Mutable() {
    if (!list_) list_ = new std::vector<Node*>;
    return *list_;
  }

  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return !list_ || list_->empty(); }
  Node* operator[](size_t i) const { return (*list_)[i]; }
  Node* back() const { return list_->back(); }
  const_iterator begin() const { return Get().begin(); }
  const_iterator end() const { return Get().end(); }

  void push_back(Node* node) { Mutable().push_back(node); }
  void insert(const_iterator at, Node* node) {
    const auto index = at - begin();
    Mutable().insert(Mutable().begin() + index, node);
  }
  void erase(const_iterator at) { list_->erase(at); }
  void reserve(size_t n) {
    if (n) Mutable().reserve(n);
  }
  void clear() {
    if (list_) list_->clear();
  }
  void swap(std::vector<Node*>& other) {
    if (list_ || !other.empty()) Mutable().swap(other);
  }

 private:
  static const std::vector<Node*>& Empty() {
    static const std::vector<Node*> empty;
    return empty;
  }
  std::vector<Node*>* list_ = nullptr;
};

class Node {
 public:
  // Tree-row geometry, in pixels.
  static constexpr int kMinRowHeight = 20;
  static constexpr int kImageSize = 16;
  static constexpr int kIconWidth = 26;
  static constexpr int kIndent = 20;
  // Image resources of the expander box.
  static constexpr int kExpanderNone = 550;
  static constexpr int kExpanderOpen = 560;
  static constexpr int kExpanderClosed = 570;

  Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Virtual operations, in slot order.
  virtual ~Node();                               // deletes all children
  virtual Node* Clone() const = 0;               // deep copy of the subtree
  virtual bool Save(KT_File& file);              // project-file record
  virtual bool Load(KT_File& file);
  virtual int32_t GetType() const = 0;
  virtual bool Validate() = 0;                   // false when a source is gone
  virtual int GetIconId() const = 0;
  virtual int GetDragCursorId() const = 0;
  virtual void ToggleExpanded();
  virtual bool HasTreeChildren() const;
  virtual bool IsTreeNode() const;
  virtual std::string GetName() const;           // UTF-8
  // The text of the node's tree row: its name, with a state mark where a
  // class shows one.
  virtual std::string GetRowText() const { return GetName(); }
  virtual void SetName(const std::string& name);
  virtual bool AddChild(Node* node);             // sorted insert; takes ownership on success
  virtual bool CanAdd(const Node* node) const;
  virtual bool RemoveChild(Node* node);          // takes out, does not delete
  virtual std::string GetPath() const;
  virtual void Print(std::ostream& out) const;
  virtual int Compare(const Node& other) const;  // order among siblings
  // The node as a file or directory entry, or null (cheaper than a cast).
  virtual FileNode* AsFileNode() { return nullptr; }
  virtual const FileNode* AsFileNode() const { return nullptr; }

  // Children.
  int GetChildCount() const { return static_cast<int>(children_.size()); }
  Node* GetChild(int index) const {
    return index >= 0 && index < GetChildCount() ? children_[static_cast<size_t>(index)] : nullptr;
  }
  const std::vector<Node*>& GetChildren() const { return children_.Get(); }
  Node* GetParent() const { return parent_; }
  void SetParent(Node* parent) { parent_ = parent; }

  // Deletes the own children, copies the expanded flag and appends a clone
  // of every child of other, in other's order.
  void CopyFrom(const Node& other);
  void DeleteChildren();
  void DetachChildren();
  // Position where node would be inserted; -1 when a child compares equal.
  int FindInsertIndex(const Node* node) const;
  // Sorts one level with the children's Compare.
  void SortChildren();
  // Appends without sorting (readers that restore a stored order).
  void AppendChild(Node* node);

  void SetExpanded(bool flag);
  bool IsExpanded() const { return expanded_; }
  // True when this node is node or one of its ancestors.
  bool IsAncestorOf(const Node* node) const;
  // The row as last drawn (empty before).
  tk::Rect GetRect() const;

  // Draws this row and, when expanded, the rows of its tree children. point
  // is the top-left corner of the row; on return point.y is the top of the
  // last row drawn.
  void Draw(tk::Canvas& canvas, tk::Point& point, const tk::Rect& update, const Node* selected);
  // The node whose row holds point (searching expanded subtrees); expander
  // is set when the point lies on the expander box.
  Node* HitTest(tk::Point point, bool& expander);

  // Factory of the project-file reader: creates the node for the next
  // record's type number and loads it; null on an unknown number.
  static Node* CreateFromFile(KT_File& file);
  // Whether a record of this type may be loaded as a child here.
  virtual bool AcceptsLoadedChild(int32_t type) const;

 protected:
  // Sorted insert of Node: refuses null and equal children.
  bool InsertSorted(Node* node);

  ChildList children_;
  Node* parent_ = nullptr;
  bool expanded_ = false;

 private:
  // (The rows drawn are few beside the entries a project holds: their
  // rectangles are kept apart, and an entry only notes that it has one.)
  void SetRect(const tk::Rect& row);
  bool hasRect_ = false;
};

// A group of nodes that live elsewhere (multiple selection). Owns nothing.
// A node as a file or directory entry (null for other nodes and for null).
inline FileNode* AsFile(Node* n) { return n ? n->AsFileNode() : nullptr; }
inline const FileNode* AsFile(const Node* n) { return n ? n->AsFileNode() : nullptr; }

class VX_CollectionNode : public Node {
 public:
  VX_CollectionNode() = default;
  VX_CollectionNode(const VX_CollectionNode& other);
  ~VX_CollectionNode() override;

  Node* Clone() const override;
  int32_t GetType() const override { return kNodeCollection; }
  bool Validate() override { return true; }
  int GetIconId() const override { return 0; }
  int GetDragCursorId() const override { return 290; }
  // Sorted insert that keeps the member's own parent; true for any non-null
  // node, also when an equal member is already there.
  bool AddChild(Node* node) override;
  bool RemoveChild(Node* node) override;
};

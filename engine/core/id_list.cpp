#include "engine/core/id_list.h"

IdList* IdList::Init() {
  last = nullptr;
  first = nullptr;
  count = 0;
  return this;
}

void* IdList::Add(int id, void* record, int onlyAppend, int) {
  // Look for an existing node with this number. Numbers are usually added in rising order, so
  // the search stops once it passes the gap where `id` would sit; the node is appended at the
  // tail whatever the search found.
  IdListNode* node = first;
  for (int i = 0; node && i < count; ++i, node = node->next) {
    if (node->id == 0) continue;
    if (onlyAppend == 0 && node->id == id) {
      node->record = record;
      return record;
    }
    if (node->next && node->id < id && id < node->next->id) break;
  }
  IdListNode* added = new IdListNode{id, record, nullptr, last};
  if (count > 0 && last) last->next = added;
  last = added;
  if (!first) first = added;
  ++count;
  return added;
}

void IdList::Delete(int id) {
  IdListNode* node = first;
  for (int i = 0; node && i < count && node->id != id; ++i) node = node->next;
  if (!node || node->id != id) return;
  if (node->prev) node->prev->next = node->next;
  else first = node->next;
  if (node->next) node->next->prev = node->prev;
  else last = node->prev;
  delete node;
  --count;
}

void* IdList::Find(int id) const {
  IdListNode* node = first;
  for (int i = 0; node && i < count; ++i, node = node->next)
    if (node->id == id) return node->record;
  return nullptr;
}

void IdList::DeleteAll() {
  IdListNode* node = first;
  while (node) {
    IdListNode* next = node->next;
    delete node;
    node = next;
  }
  Init();
}

// At exit the lists are freed once; leaving the fields empty (rather than pointing at freed
// nodes) keeps a later static destructor or a late lookup safe.
void IdList::FreeNodes() { DeleteAll(); }

IdList& NewModuleList() { return *new IdList; }

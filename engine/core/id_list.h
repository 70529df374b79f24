// IdList: the list that maps a resource number to its record, kept by every module with numbered
// resources. Nodes stay in the order they were added, so walking from `first` by `next` visits
// numbers in creation order. The list owns its nodes, never the records.
//
//   for (IdListNode* node = g_Images.first; node; node = node->next) Use(node->id, node->record);
#pragma once

struct IdListNode {
  int id;
  void* record;
  IdListNode* next;  // towards the tail; null at the tail
  IdListNode* prev;  // towards the head; null at the head
};

class IdList {
 public:
  IdList() { Init(); }
  ~IdList() { DeleteAll(); }
  IdList(const IdList&) = delete;
  IdList& operator=(const IdList&) = delete;

  IdList* Init();  // empties the fields (does not free nodes)
  // Appends {id, record} at the tail and returns the new node. With onlyAppend 0 an existing
  // node with `id` (found before the search stops, see id_list.cpp) gets `record` instead, and
  // `record` is returned.
  void* Add(int id, void* record, int onlyAppend, int unused = 0);
  void Delete(int id);       // the first node with `id`; nothing when there is none
  void* Find(int id) const;  // the record of the first node with `id`, else null
  int Count() const { return count; }
  void DeleteAll();          // every node; the list is empty afterwards
  void FreeNodes();          // at process exit; also leaves the list empty

  IdListNode* last;   // the tail (most recently added)
  IdListNode* first;  // the head
  int count;
};

// A module's list of its numbered records, made once and never destroyed. The program ends
// without the modules' destructors (the records live until the process ends): a list destroyed
// at exit would free the only pointers to every record but the current one, which the leak
// checker then reports as lost.
IdList& NewModuleList();

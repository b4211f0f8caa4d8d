// The memory and string functions of the freestanding DOS program, which the
// compiler may also call on its own for copies and fills. The string
// instructions do the work: on a 386 they are as fast as a loop and smaller.
#include <cstring>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  void* destination = to;
  asm volatile("cld\n\trep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return destination;
}

void* memmove(void* to, const void* from, size_t count) {
  if (to <= from || static_cast<const char*>(from) + count <= static_cast<char*>(to))
    return memcpy(to, from, count);
  void* destination = to;
  char* last_to = static_cast<char*>(to) + count - 1;
  const char* last_from = static_cast<const char*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld"
               : "+D"(last_to), "+S"(last_from), "+c"(count)
               :
               : "memory");
  return destination;
}

void* memset(void* to, int byte, size_t count) {
  void* destination = to;
  asm volatile("cld\n\trep stosb" : "+D"(to), "+c"(count) : "a"(byte) : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int byte, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(p + i);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

char* strrchr(const char* text, int c) {
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == static_cast<char>(c)) found = text;
    if (*text == '\0') return const_cast<char*>(found);
  }
}

int strcmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

char* strcpy(char* to, const char* from) {
  char* destination = to;
  while ((*to++ = *from++) != '\0') {
  }
  return destination;
}

}  // extern "C"

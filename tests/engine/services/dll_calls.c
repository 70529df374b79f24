/* A small library whose functions return 32-bit integers, called through the DLL table. */
int minus_one(void) { return -1; }
int add(int a, int b) { return a + b; }
unsigned int largest_unsigned(void) { return 0xFFFFFFFFu; }
/* Built by clang -O2 this returns x whole in the 64-bit register: only its lower half is the int. */
int trunc_long(long x) { return (int)x; }

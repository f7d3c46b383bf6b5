// The baseline of the whole-process measure: a program that does nothing.
int main() {}

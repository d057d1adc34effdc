// The program that mrv_links_alone links a whole library archive into.
int main() { return 0; }

// Placeholder until the run driver lands; tovik does nothing yet.
int main() { return 1; }

// Programme C++ vide, construit avec les mêmes options que boutique : le
// repère du coût de démarrage.
int main() { return 0; }

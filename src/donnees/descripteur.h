// Descripteur de fichier possédé : un seul propriétaire le ferme, il n'est jamais copié.
#pragma once

#include <unistd.h>

class Descripteur {
 public:
  Descripteur() = default;
  explicit Descripteur(int fd) : fd_(fd) {}
  ~Descripteur() { fermer(); }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;

  int fd() const { return fd_; }
  bool ouvert() const { return fd_ >= 0; }

  // Ferme l'ancien descripteur éventuel et prend `fd`.
  void prendre(int fd) {
    fermer();
    fd_ = fd;
  }

  // Rend le descripteur sans le fermer : l'appelant en devient le propriétaire.
  int liberer() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Ferme le descripteur s'il est ouvert ; errno est gardé.
  void fermer();

 private:
  int fd_ = -1;
};

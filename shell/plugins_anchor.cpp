// Keeps the plugins library non-empty until a plugin lands.

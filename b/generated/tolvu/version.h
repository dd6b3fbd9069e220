#pragma once

// Filled in by CMake from project(VERSION ...), the one place it is kept.
#define TOLVU_VERSION "0.9.0"

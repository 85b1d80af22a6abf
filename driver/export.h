// Marks the module's one exported function.
#ifndef KALVENOR_DRIVER_EXPORT_H_
#define KALVENOR_DRIVER_EXPORT_H_

#if defined(_WIN32)
#  define KALVENOR_EXPORT __declspec(dllexport)
#else
#  define KALVENOR_EXPORT __attribute__((visibility("default")))
#endif

#endif  // KALVENOR_DRIVER_EXPORT_H_

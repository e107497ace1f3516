// The build flavour: the only place where the two programs differ. Each is built with one
// of ORNILO_FLAVOUR_CPP or ORNILO_FLAVOUR_C defined; it picks data paths and console formats.
#pragma once

namespace flavour {

#if defined(ORNILO_FLAVOUR_C)
inline constexpr const char* pictureForest = "C/PIXEL/forest.png";
inline constexpr const char* pictureDesert = "C/PIXEL/desert.png";
inline constexpr const char* pictureCloud = "C/PIXEL/cloud.png";
inline constexpr const char* pictureSea = "C/PIXEL/sea.png";
inline constexpr const char* gridWireframe = "C/DATA/gridB.fs";
inline constexpr const char* sizeReportFormat = "%dx%d screen ";
inline constexpr const char* frameReportFormat = "%4.1f seconds * %04.2f fps \n";
#elif defined(ORNILO_FLAVOUR_CPP)
inline constexpr const char* pictureForest = "CPP/PIXEL/forest.png";
inline constexpr const char* pictureDesert = "CPP/PIXEL/desert.png";
inline constexpr const char* pictureCloud = "CPP/PIXEL/cloud.png";
inline constexpr const char* pictureSea = "CPP/PIXEL/sea.png";
inline constexpr const char* gridWireframe = "CPP/DATA/gridB.fs";
inline constexpr const char* sizeReportFormat = " %dx%d screen ";
inline constexpr const char* frameReportFormat = "%4.1f seconds * %04.2f fps\n";
#else
#error "define ORNILO_FLAVOUR_CPP or ORNILO_FLAVOUR_C"
#endif

// Read by both programs alike.
inline constexpr const char* layerForest = "C/DATA/forest.fs";
inline constexpr const char* layerDesert = "C/DATA/desert.fs";
inline constexpr const char* layerSea = "C/DATA/seaoce.fs";
inline constexpr const char* gridPoints = "CPP/DATA/gridB.fs";

}  // namespace flavour

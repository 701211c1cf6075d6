# Writes the fuzzers' dictionary for parameter files: every key of the list of keys,
# then the values of VALUES.
# Usage: cmake -DKEYS=pipeline/cdiParameterKeys.def -DVALUES=fuzz/parameter_values.dict
#              -DOUT=parameter_keys.dict -P this
file(STRINGS "${KEYS}" lines REGEX "^CDI_[A-Z_]+\\([A-Za-z0-9_]+")
set(text "# Keys and values of the parameter file, for the fuzzers of the parameter reader and the pipeline.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^CDI_[A-Z_]+\\(([A-Za-z0-9_]+).*" "\\1" key "${line}")
  string(APPEND text "\"${key}\"\n")
endforeach()
file(READ "${VALUES}" values)
string(APPEND text "${values}")
file(WRITE "${OUT}" "${text}")

# The fuzz targets, for run.sh, keep.sh and coverage.sh (sourced): each one's seed folder
# under build-fuzz/seeds/ and the longest input it takes.
fuzz_targets=(pipeline_fuzz lists_fuzz cfb_fuzz book_fuzz xlsx_fuzz xlsx_parts_fuzz plan_fuzz)
declare -A fuzz_seeds=([pipeline_fuzz]=files [lists_fuzz]=lists [cfb_fuzz]=files [book_fuzz]=streams [xlsx_fuzz]=xlsx
  [xlsx_parts_fuzz]=parts [plan_fuzz]=plans)
declare -A fuzz_maxlen=([pipeline_fuzz]=1048576 [lists_fuzz]=1048576 [cfb_fuzz]=1048576 [book_fuzz]=262144 [xlsx_fuzz]=1048576
  [xlsx_parts_fuzz]=262144 [plan_fuzz]=65536)

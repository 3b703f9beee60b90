import singlepass;
const bool use_lighting = true;

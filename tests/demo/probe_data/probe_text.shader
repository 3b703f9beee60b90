// The texture alone: what a line of text in a grey atlas needs.
standard
{
  texture true;
};

standard
{
  material true;
};

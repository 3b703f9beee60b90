#pragma KVT stage(fragment)
out vec4 color;
float g(out float q) { q = 1.0; return 2.0; }
void main() { int i; float a; float b; b = (a = 1.0); for(int k=0; i<3; ++i) { float arr[4]; arr[i] = b; } if(b > 0.0) a = 2.0; else if(a < 1.0) discard; color = vec4(a, b, g(a), 1.0); }

const bool use_fog = false;
uniform float scale;
#pragma KVT stage(vertex)
in vec4 vertex;
in vec2 uv;
float two() { return 2.0; }
void main()
{
  out vec2 texcoord = uv*two();
  float t = 1.0;
  if(t > 0.0)
    gl_Position = vertex*scale;
  for(int i = 5; i < 3; ++i)
    t += 1.0;
  passthrough;
}
#pragma KVT stage(geometry)
layout(triangles) in;
layout(triangle_strip, max_vertices=3) out;
void main()
{
  for(int i = 0; i < 3; ++i)
  {
    passthrough[i];
    EmitVertex();
  }
}
#pragma KVT stage(fragment)
out vec4 color;
float fog() { return texcoord.x + 1.0; }
void main()
{
  color = vec4(texcoord, vertex.xy);
  if(use_fog)
    color *= fog();
  else
    color.a = fog()*0.5;
}
